// Runs a built program the way the tests need: chosen arguments, environment,
// input, closed descriptors and signal dispositions, with its output and
// wait status captured.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorn::testing {

struct ProcessOptions {
  std::string program;                          // the file to execute
  std::vector<std::string> argv;                // argument 0 first; may be empty (no argument 0 at all)
  std::optional<std::vector<std::string>> env;  // default: the test's own environment
  std::string input;                            // written to the child's standard input, then closed
  std::optional<int> stdinFd;                   // use this descriptor as standard input instead of `input`
  std::optional<int> stdoutFd;                  // use this descriptor as standard output; `out` stays empty
  std::optional<int> stderrFd;                  // use this descriptor as standard error; `err` stays empty
  std::vector<int> closedFds;                   // standard descriptors the child starts with closed
  std::vector<int> ignoredSignals;              // any of 1 to 64; every other starts at its default
  std::vector<int> blockedSignals;
  std::string cwd;                    // default: the test's working directory
  std::chrono::seconds timeout{120};  // only catches hangs: the child is killed after it
  bool newProcessGroup = false;       // the child leads a process group of its own (its pid)
  // Called with the child's pid once it runs, before its output is read, for
  // tests that act on it while it runs (send signals, feed a pipe by hand).
  std::function<void(pid_t)> onStart;
};

struct ProcessResult {
  std::string out;
  std::string err;
  int waitStatus = 0;
  bool timedOut = false;

  bool exited() const;
  int exitCode() const;    // -1 when it did not exit
  int termSignal() const;  // 0 when no signal ended it
};

ProcessResult runProcess(const ProcessOptions& options);

// Makes the test process the reaper of orphaned descendants, so that a
// process the programs leave behind becomes the test's child.
void becomeSubreaper();

// The test process's children that are still there (running or unreaped).
std::vector<pid_t> remainingChildren();

// Reaps and kills what remainingChildren() lists.
void killRemainingChildren();

}  // namespace vorn::testing
