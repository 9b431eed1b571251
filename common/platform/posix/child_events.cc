// POSIX: where the system has kqueue, a child's end is an EVFILT_PROC event
// and SIGCHLD an EVFILT_SIGNAL one, each on a kqueue, which poll reads like
// any descriptor. Elsewhere a SIGCHLD handler writes into a pipe of the
// process's own, and a count tells each watch whether a SIGCHLD came since it
// last looked, whichever watch took the pipe's bytes.
#include "common/platform/child_events.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "common/platform/pipes.h"
#include "common/platform/system.h"
#include "common/signals.h"

#ifdef VORN_HAVE_KQUEUE
#include <sys/event.h>
#endif

namespace vorn::platform {
namespace {

#ifdef VORN_HAVE_KQUEUE

UniqueFd newKqueue() {
  UniqueFd queue(::kqueue());
  // A kqueue is not inherited by a fork child; close-on-exec all the same.
  if (queue && ::fcntl(queue.get(), F_SETFD, FD_CLOEXEC) != 0) return UniqueFd();
  return queue;
}

bool addEvent(int queue, uintptr_t ident, short filter, unsigned flags) {
  struct kevent change;
  EV_SET(&change, ident, filter, EV_ADD | EV_CLEAR, flags, 0, nullptr);
  return ::kevent(queue, &change, 1, nullptr, 0, nullptr) == 0;
}

#else

volatile sig_atomic_t gChildSignals = 0;
int gSignalPipe = -1;  // the write end, for the handler

void onChildSignal(int) {
  const int saved = errno;
  gChildSignals = gChildSignals + 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe, "", 1);
  errno = saved;
}

// The read end of the process's SIGCHLD pipe, set up at the first call; -1
// where it cannot be.
int signalPipe() {
  static const PipeEnds ends = [] {
    Result<PipeEnds> opened = openPipe(true);
    if (!opened) return PipeEnds{};
    gSignalPipe = opened->writeEnd.get();
    if (!setDisposition(SIGCHLD, onChildSignal)) return PipeEnds{};
    return std::move(*opened);
  }();
  return ends.readEnd.get();
}

void drain(int fd) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
}

#endif

}  // namespace

ChildEnd watchChildEnd(pid_t pid, UniqueFd) {
  ChildEnd end;
#ifdef VORN_HAVE_KQUEUE
  UniqueFd queue = newKqueue();
  // A child that has ended already cannot be added (ESRCH): without a
  // descriptor, the watch looks at it between polls, first at once.
  if (queue && addEvent(queue.get(), static_cast<uintptr_t>(pid), EVFILT_PROC, NOTE_EXIT)) {
    end.fd = queue.get();
    end.owned = std::move(queue);
    end.certain = true;
  }
#else
  static_cast<void>(pid);
  end.fd = signalPipe();
  end.seen = gChildSignals - 1;  // the first look comes at once
#endif
  return end;
}

bool childSignalSince(ChildEnd& end) {
#ifdef VORN_HAVE_KQUEUE
  static_cast<void>(end);
  return false;
#else
  drain(end.fd);
  const int now = gChildSignals;
  const bool came = now != end.seen;
  end.seen = now;
  return came;
#endif
}

int childSignalDescriptor() {
#ifdef VORN_HAVE_KQUEUE
  static const UniqueFd queue = [] {
    UniqueFd made = newKqueue();
    if (made && !addEvent(made.get(), SIGCHLD, EVFILT_SIGNAL, 0)) return UniqueFd();
    return made;
  }();
  return queue.get();
#else
  return signalPipe();
#endif
}

void takeChildSignals(int fd) {
#ifdef VORN_HAVE_KQUEUE
  struct kevent event;
  const struct timespec now {};
  while (::kevent(fd, nullptr, 0, &event, 1, &now) > 0) {
  }
#else
  drain(fd);
#endif
}

}  // namespace vorn::platform
