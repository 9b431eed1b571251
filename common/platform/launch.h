// The backend's half of starting a program (common/spawn.h is the other):
// the new process itself, from a request whose words are ready.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/result.h"
#include "common/spawn.h"

namespace vorn::platform {

// The dispositions a child must change before it may receive a signal, bit
// s-1 for signal s.
struct SignalChanges {
  std::uint64_t toDefault;
  std::uint64_t toIgnore;
};

struct LaunchRequest {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdinFd;
  SignalChanges signals;
  const sigset_t* mask;  // the child's signal mask
  bool ownProcessGroup;
  bool endWithParent;
  int directoryFd;
  int foregroundOf;
  bool wantPidFd;
  // The failures' texts: "<failure>: reason", or "<directoryFailure>: reason"
  // when entering the directory failed.
  const std::string& failure;
  const std::string& directoryFailure;
};

// Starts the child, or fails with nothing left running or unreaped.
Result<StartedChild> launchChild(const LaunchRequest& request);

// "linux" or "posix", for the tests of what differs.
extern const char* const kBackendName;

// Whether this backend can have the kernel end a child with its parent
// (SpawnOptions::endWithParent) however the parent ends. Where it cannot,
// the parent passes SIGTERM on to such children when SIGTERM, SIGHUP or
// SIGINT ends it, and a SIGKILL leaves them running.
extern const bool kEndsWithParent;

// Tells the backend that `pid`, a child it started, has been reaped.
void childReaped(pid_t pid);

}  // namespace vorn::platform
