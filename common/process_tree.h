// What a program may learn of the processes above it: each one's parent, and
// the file each one runs. Behind this interface so that each system reads its
// own process table (Linux: /proc).
#pragma once

#include <optional>
#include <sys/types.h>

namespace vorn {

// The file a process runs, as the file system names it: two processes run
// the same program when their ids are equal, whatever path started each.
struct ExecutableId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const ExecutableId&) const = default;
};

// The parent's pid; nothing when it cannot be read (no such process, or one
// the system keeps from this user).
std::optional<pid_t> parentProcess(pid_t pid);

// The file `pid` runs; nothing when it cannot be read (another user's
// process, a kernel thread, no /proc).
std::optional<ExecutableId> executableOf(pid_t pid);

}  // namespace vorn
