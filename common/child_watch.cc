#include "common/child_watch.h"

#include <algorithm>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include "common/platform/launch.h"

namespace vorn {

ChildWatch::ChildWatch(StartedChild child) : pid_(child.pid), end_(platform::watchChildEnd(pid_, std::move(child.pidFd))) {}

Result<bool> ChildWatch::look() {
  const pid_t ended = ::waitpid(pid_, &waitStatus_, WNOHANG);
  if (ended < 0 && errno != EINTR) return errnoError("wait", errno);
  reaped_ = ended == pid_;
  if (reaped_) platform::childReaped(pid_);
  return reaped_;
}

Result<bool> ChildWatch::poll(std::span<pollfd> fds) {
  if (reaped_) return true;
  // A SIGCHLD that another watch took from the shared descriptor.
  if (end_.fd >= 0 && !end_.certain && platform::childSignalSince(end_)) {
    Result<bool> ended = look();
    if (!ended || *ended) return ended;
  }
  constexpr std::size_t kMost = 3;
  pollfd all[kMost + 1];
  const std::size_t count = std::min(fds.size(), kMost);
  std::copy_n(fds.begin(), count, all);
  // Without a descriptor the slot stays, ignored by poll as a negative one.
  all[count] = {end_.fd, POLLIN, 0};
  const int timeoutMs = end_.fd >= 0 ? -1 : nextLookMs_;
  while (::poll(all, static_cast<nfds_t>(count + 1), timeoutMs) < 0) {
    if (errno != EINTR) return errnoError("poll", errno);
  }
  std::copy_n(all, count, fds.begin());
  if (end_.fd >= 0) {
    if (all[count].revents == 0) return false;
    if (end_.certain) return true;
    return platform::childSignalSince(end_) ? look() : Result<bool>(false);
  }
  nextLookMs_ = std::min(nextLookMs_ * 2, kLongestLookMs);
  return look();
}

Result<int> ChildWatch::wait() {
  while (!reaped_) {
    const pid_t ended = ::waitpid(pid_, &waitStatus_, 0);
    if (ended == pid_) {
      reaped_ = true;
      platform::childReaped(pid_);
    }
    if (ended < 0 && errno != EINTR) return errnoError("wait", errno);
  }
  return waitStatus_;
}

}  // namespace vorn
