// Processes by their number: the parent of one, and the file it runs.
#pragma once

#include <optional>
#include <sys/types.h>

namespace vorn {

// The file a process runs, as the file system names it.
struct ExecutableId {
  dev_t device;
  ino_t inode;
  bool operator==(const ExecutableId&) const = default;
};

// The parent of `pid`; nothing when it cannot be told (gone, not ours to see).
std::optional<pid_t> parentProcess(pid_t pid);

// The executable `pid` runs; nothing when it cannot be told.
std::optional<ExecutableId> executableOf(pid_t pid);

}  // namespace vorn
