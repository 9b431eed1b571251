#include "common/child_watch.h"

#include <algorithm>
#include <cerrno>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn {
namespace {

// Once refused, for every later child too.
bool gPidFdOpenRefused = false;

}  // namespace

ChildWatch::ChildWatch(StartedChild child) : pid_(child.pid), pidFd_(std::move(child.pidFd)) {
  if (pidFd_ || gPidFdOpenRefused) return;
  // Called through syscall(): the C library's header declares it without C
  // linkage. The kernel makes every pidfd close-on-exec.
  pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (!pidFd_ && (errno == ENOSYS || errno == EPERM)) gPidFdOpenRefused = true;
}

Result<bool> ChildWatch::poll(std::span<pollfd> fds) {
  if (reaped_) return true;
  constexpr std::size_t kMost = 3;
  pollfd all[kMost + 1];
  const std::size_t count = std::min(fds.size(), kMost);
  std::copy_n(fds.begin(), count, all);
  // Without a pidfd the slot stays, ignored by poll as a negative descriptor.
  all[count] = {pidFd_.get(), POLLIN, 0};
  const int timeoutMs = pidFd_ ? -1 : nextLookMs_;
  while (::poll(all, static_cast<nfds_t>(count + 1), timeoutMs) < 0) {
    if (errno != EINTR) return errnoError("poll", errno);
  }
  std::copy_n(all, count, fds.begin());
  if (pidFd_) return all[count].revents != 0;

  nextLookMs_ = std::min(nextLookMs_ * 2, kLongestLookMs);
  const pid_t ended = ::waitpid(pid_, &waitStatus_, WNOHANG);
  if (ended < 0 && errno != EINTR) return errnoError("wait", errno);
  reaped_ = ended == pid_;
  return reaped_;
}

Result<int> ChildWatch::wait() {
  while (!reaped_) {
    const pid_t ended = ::waitpid(pid_, &waitStatus_, 0);
    if (ended == pid_) reaped_ = true;
    if (ended < 0 && errno != EINTR) return errnoError("wait", errno);
  }
  return waitStatus_;
}

}  // namespace vorn
