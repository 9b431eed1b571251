// Linux: a child's end is its pidfd becoming readable; SIGCHLD is read
// through a signalfd.
#include "common/platform/child_events.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorn::platform {
namespace {

// Once refused, for every later child too.
bool gPidFdOpenRefused = false;

}  // namespace

ChildEnd watchChildEnd(pid_t pid, UniqueFd pidFd) {
  if (!pidFd && !gPidFdOpenRefused) {
    // Called through syscall(): the C library's header declares it without C
    // linkage. The kernel makes every pidfd close-on-exec.
    pidFd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidFd && (errno == ENOSYS || errno == EPERM)) gPidFdOpenRefused = true;
  }
  // Without one, the watch looks at the child between polls.
  ChildEnd end;
  end.fd = pidFd.get();
  end.owned = std::move(pidFd);
  end.certain = true;
  return end;
}

bool childSignalSince(ChildEnd&) { return false; }

// SIGCHLD blocked and read through one descriptor, from the first call on
// for the rest of the process's run: a later child's SIGCHLD then can come
// before nothing, and each use costs one read, not a block, a descriptor and
// an unblock. The children get the start-up mask, whatever this one is.
int childSignalDescriptor() {
  static const UniqueFd signals = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return UniqueFd();
    return UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  }();
  return signals.get();
}

// One read takes a pending SIGCHLD, since one is pending once at most.
void takeChildSignals(int fd) {
  signalfd_siginfo info;
  [[maybe_unused]] const ssize_t taken = ::read(fd, &info, sizeof info);
}

}  // namespace vorn::platform
