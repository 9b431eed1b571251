// Watching a child for its end in the same poll as other descriptors: one
// rule for the client's feed and the daemon's wait.
#pragma once

#include <poll.h>
#include <span>
#include <sys/types.h>

#include "common/platform/child_events.h"
#include "common/result.h"
#include "common/spawn.h"
#include "common/unique_fd.h"

namespace vorn {

class ChildWatch {
 public:
  // How the child's end is heard of is the backend's
  // (common/platform/child_events.h): on Linux the pidfd of the launch where
  // it gave one, else one from pidfd_open; a kqueue, or a SIGCHLD pipe,
  // elsewhere. Where there is none (an old kernel, a seccomp filter), the
  // child is looked at between polls, first after kFirstLookMs, then ever
  // further apart up to kLongestLookMs, which is also how late its end can be
  // seen.
  explicit ChildWatch(StartedChild child);

  static constexpr int kFirstLookMs = 1;
  static constexpr int kLongestLookMs = 50;

  // One poll of `fds` (at most three; their revents are filled) and of the
  // child's end, retried when interrupted. Yields whether the child has
  // ended; fails only when poll or the look at the child does.
  Result<bool> poll(std::span<pollfd> fds);

  // Waits for the child's end, reaps it and yields its wait status.
  Result<int> wait();

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }

 private:
  pid_t pid_;
  // Whether the child has ended, by a look that does not wait.
  Result<bool> look();

  platform::ChildEnd end_;
  int nextLookMs_ = kFirstLookMs;
  bool reaped_ = false;
  int waitStatus_ = 0;
};

}  // namespace vorn
