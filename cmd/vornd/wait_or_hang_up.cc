#include "cmd/vornd/wait_or_hang_up.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/spawn.h"
#include "common/unique_fd.h"

namespace vorn {
namespace {

bool gHungUp = false;

// Where pidfd_open is refused (older kernels, seccomp filters that answer
// ENOSYS or EPERM), the child is looked at between polls, at first often so
// that a short command costs little, then at most this far apart, which is
// also how late a hang-up can be seen.
constexpr int kFirstPollMs = 1;
constexpr int kLongestPollMs = 50;

void hangUp(pid_t group) {
  gHungUp = true;
  // A stopped member would never see the SIGHUP: SIGCONT wakes it to take it.
  ::kill(-group, SIGHUP);
  ::kill(-group, SIGCONT);
}

// The process-wide descriptors 1 and 2, asked for no events: poll still
// reports POLLERR for a pipe whose reader has gone and POLLHUP for a socket
// whose peer has, so a full pipe or a command that writes nothing changes
// nothing. Both are watched, since the two may lead to different readers.
bool streamGone(const pollfd& stream) { return (stream.revents & (POLLERR | POLLHUP)) != 0; }

// Returns true when the connection went away; fails only when poll does.
// `timeoutMs` -1 waits for one of the descriptors alone.
Result<bool> pollStreams(pollfd (&fds)[3], int timeoutMs) {
  for (;;) {
    const int n = ::poll(fds, 3, timeoutMs);
    if (n >= 0) break;
    if (errno != EINTR) return errnoError("poll", errno);
  }
  return streamGone(fds[1]) || streamGone(fds[2]);
}

}  // namespace

Result<int> waitOrHangUp(pid_t pid) {
  // pidfd_open's descriptor is close-on-exec by the kernel's own rule.
  UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  pollfd fds[3] = {{pidFd.get(), POLLIN, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  int timeoutMs = pidFd ? -1 : kFirstPollMs;
  for (;;) {
    if (!pidFd) {
      int status = 0;
      const pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid) return childExitCode(status);
      if (ended < 0 && errno != EINTR) return errnoError("wait", errno);
    }
    Result<bool> gone = pollStreams(fds, timeoutMs);
    // Nothing can be watched any more: the command still gets waited for,
    // so that it is neither left unreaped nor reported before its end.
    if (!gone) return waitForChild(pid);
    if (*gone) {
      hangUp(pid);
      return waitForChild(pid);
    }
    if ((fds[0].revents & POLLIN) != 0) return waitForChild(pid);
    if (!pidFd) timeoutMs = std::min(timeoutMs * 2, kLongestPollMs);
  }
}

bool connectionHungUp() { return gHungUp; }

}  // namespace vorn
