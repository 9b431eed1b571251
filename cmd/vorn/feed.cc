#include "cmd/vorn/feed.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn {
namespace {

// How often the child is looked at when no pidfd can tell of its end.
constexpr int kFallbackPollMs = 20;

// F_GETFL and F_SETFL never block, so they are never interrupted.
bool setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A descriptor that becomes readable when the child ends, or -1. Called
// through syscall(): the C library's header declares it without C linkage.
// The kernel makes every pidfd close-on-exec.
int openChildEnd(pid_t child) { return static_cast<int>(::syscall(SYS_pidfd_open, child, 0)); }

// Reaps the child if it has ended already: its pid when it had, 0 when it is
// still running, -1 with errno on failure. It does not wait, so it is never
// interrupted.
pid_t reapIfEnded(pid_t child, int& waitStatus) { return ::waitpid(child, &waitStatus, WNOHANG); }

}  // namespace

Result<FeedPipe> openFeedPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errnoError("pipe2", errno);
  FeedPipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  // The write end is an open file description of its own, so the read end
  // that the child gets stays blocking.
  if (!setNonBlocking(pipe.writeEnd.get())) return errnoError("fcntl", errno);
  return pipe;
}

Result<FeedOutcome> feedUntilEnd(pid_t child, UniqueFd writeEnd, std::string_view bytes) {
  FeedOutcome outcome;
  bool reaped = false;
  // Readable once the child has ended. Without it (a kernel that lacks
  // pidfds, or no descriptor left) the child is looked at between waits.
  UniqueFd childEnd(openChildEnd(child));

  while (writeEnd) {
    if (bytes.empty()) {
      writeEnd.reset();
      break;
    }
    pollfd fds[2] = {{writeEnd.get(), POLLOUT, 0}, {childEnd.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, childEnd ? -1 : kFallbackPollMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Nothing more can be watched: give up the feed and only wait.
      outcome.feedFailure = errnoError("poll", errno);
      writeEnd.reset();
      break;
    }

    bool ended = childEnd && fds[1].revents != 0;
    if (!childEnd) {
      const pid_t rc = reapIfEnded(child, outcome.waitStatus);
      if (rc < 0) return errnoError("wait", errno);
      reaped = ended = rc == child;
    }
    if (ended) {
      // Whatever still holds the read end now is not the child: stop here,
      // as if the pipe had broken.
      writeEnd.reset();
      break;
    }
    if (fds[0].revents == 0) continue;

    const ssize_t n = ::write(writeEnd.get(), bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EPIPE) {
      writeEnd.reset();  // the reader is gone: the feed is complete
    } else if (errno != EAGAIN && errno != EINTR) {
      outcome.feedFailure = errnoError("write |1", errno);
      writeEnd.reset();
    }
  }

  if (!reaped) {
    while (::waitpid(child, &outcome.waitStatus, 0) < 0) {
      if (errno != EINTR) return errnoError("wait", errno);
    }
  }
  return outcome;
}

}  // namespace vorn
