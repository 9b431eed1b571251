// Starting and waiting for children.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace vorn {

// How a child starts, beyond its program and arguments.
struct SpawnOptions {
  int stdinFd = 0;               // becomes the child's standard input
  bool ownProcessGroup = false;  // the child leads a process group of its own
  bool endWithParent = false;    // the kernel sends the child SIGTERM when the caller ends
  // A directory the child enters before anything else can fail (fchdir), and
  // its name for the failure's "cd NAME: reason".
  int directoryFd = -1;
  std::string_view directoryName = {};
  // The child's whole environment, null-terminated; null for the caller's own,
  // as childEnvironment leaves it.
  char* const* environment = nullptr;
  // A terminal, the caller's controlling one, whose foreground the child's
  // own process group becomes before the program starts; -1 for none.
  int foregroundOf = -1;
};

// Starts the program named by argv[0] (found by lookUpProgram) with argv as
// its arguments, options.stdinFd as its standard input and the caller's
// standard output and error. The child gets the environment with duplicates and empty
// entries dropped, the start-up signal mask and the start-up signal
// defaults. A zero byte in the path or an argument fails with EINVAL before
// anything starts. Needs startUp() to have run.
Result<pid_t> startProgram(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// The same for a program that lookUpProgram has found already at `path`.
Result<pid_t> startProgramAt(const std::string& path, const std::vector<std::string>& argv,
                             const SpawnOptions& options = {});

// A child that the caller watches for its end (common/child_watch.h).
struct StartedChild {
  pid_t pid;
  // A close-on-exec pidfd of the child, from the clone itself; empty where
  // the kernel gives none that way.
  UniqueFd pidFd;
};

// startProgram, and the child's pidfd at no cost of a system call of its own.
Result<StartedChild> startWatchedProgram(const std::vector<std::string>& argv, const SpawnOptions& options = {});
Result<StartedChild> startWatchedProgramAt(const std::string& path, const std::vector<std::string>& argv,
                                           const SpawnOptions& options = {});

// The exit code a finished child yields: 0 for success, its exit status when
// it exited otherwise, -1 when a signal ended it.
int childExitCode(int waitStatus);

// Waits for the child to end and yields its exit code.
Result<int> waitForChild(pid_t pid);

}  // namespace vorn
