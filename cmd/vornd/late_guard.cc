#include "cmd/vornd/late_guard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd/vornd/wait_readable.h"
#include "common/startup.h"
#include "netstring/guard.h"

namespace vorn {
namespace {

// A pipe or a socket: what an ssh server feeds, and may feed late.
bool fedByServer(const struct stat& input) { return S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode); }

// Every descriptor but the standard three: the reader holds the input it
// reads and the output streams, whose end the server waits for before it
// reaps the command and sends the status.
void closeAllButStandardStreams() {
  if (::close_range(3, ~0U, 0) == 0) return;
  rlimit limit{};
  const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 1024;
  for (rlim_t fd = 3; fd < top; ++fd) ::close(static_cast<int>(fd));
}

// The reader left behind: ends at the guard's end, at the input's end or on
// an error. A server that feeds no input once the command has ended closes
// it then (OpenSSH, Dropbear), so the reader ends at once there; one that
// still feeds it (tinysshd) waits for the output's end, which the reader
// holds until the guard is in.
[[noreturn]] void absorb(std::size_t owed) {
  char buf[kGuard.size()];
  while (owed > 0) {
    const ssize_t n = ::read(STDIN_FILENO, buf, owed);
    if (n > 0) {
      owed -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno == EAGAIN) {
      // The server's flags on a descriptor it shares: waited on, not changed.
      if (!waitReadable(STDIN_FILENO)) break;
    } else if (errno != EINTR) {
      break;
    }
  }
  ::_exit(0);
}

}  // namespace

std::size_t takeReadyGuard(int fd, std::size_t owed) {
  char buf[kGuard.size()];
  owed = std::min(owed, kGuard.size());
  while (owed > 0) {
    int ready = 0;
    if (::ioctl(fd, FIONREAD, &ready) != 0) return 0;
    if (ready == 0) {
      // Nothing there: either nothing yet, or the end (or an error), which
      // poll tells apart from the wait without waiting.
      pollfd watched{fd, POLLIN, 0};
      if (::poll(&watched, 1, 0) < 0) return errno == EINTR ? owed : 0;
      if ((watched.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return owed;
      // Readable: bytes that came between the two calls, or the end.
      if (::ioctl(fd, FIONREAD, &ready) != 0 || ready == 0) return 0;
    }
    // The bytes are there and the daemon is their only reader: no wait.
    const ssize_t n = ::read(fd, buf, std::min(owed, static_cast<std::size_t>(ready)));
    if (n > 0) {
      owed -= static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      return 0;
    }
  }
  return 0;
}

void settleLateGuard() {
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) != 0 || !fedByServer(input)) return;
  const std::size_t owed = takeReadyGuard(STDIN_FILENO, kGuard.size());
  if (owed == 0) return;
  const pid_t pid = ::fork();
  // Without a child the daemon ends as it did before it left one: the server
  // may then find no reader for the rest.
  if (pid != 0) return;
  // A session of its own, as a process that outlives the daemon: no
  // terminal, no group of the login's; and the signal mask the daemon was
  // started with, not the one it blocks its children's ends in.
  ::setsid();
  ::sigprocmask(SIG_SETMASK, &startupSignals().mask, nullptr);
  closeAllButStandardStreams();
  absorb(owed);
}

}  // namespace vorn
