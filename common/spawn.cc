#include "common/spawn.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include "common/environment.h"
#include "common/platform/launch.h"
#include "common/program_search.h"
#include "common/quote.h"
#include "common/signals.h"
#include "common/startup.h"

extern char** environ;

namespace vorn {
namespace {

// The dispositions a child must change before it may receive a signal: every
// signal to its default, except that a SIGHUP or SIGINT ignored at start-up
// stays ignored. A handler must never run in the child, on the parent's
// memory, and SIGPIPE, which the programs ignore, must not reach it ignored.
platform::SignalChanges signalChangesForChild(const SignalDispositions& now) {
  const std::uint64_t kept = startupSignals().keptIgnored;
  return {(now.ignored | now.caught) & ~kept, kept & ~now.ignored};
}

bool holdsZeroByte(const std::string& s) { return s.find('\0') != std::string::npos; }

Result<StartedChild> launch(const std::string& path, const std::vector<std::string>& argv, const SpawnOptions& options,
                            bool wantPidFd) {
  // The path as it was to be executed, unquoted: the line both programs share
  // with the tools they stand in for. A line forged by a newline in it is the
  // caller's own word, on the caller's own standard error.
  const std::string failure = "fork/exec " + path;
  if (holdsZeroByte(path)) return errnoError(failure, EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    if (holdsZeroByte(arg)) return errnoError(failure, EINVAL);
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> env;
  if (options.environment == nullptr) env = childEnvironment(environ);

  // execve, unlike execvp, never retries a file the system will not execute
  // with a shell. Every descriptor the programs open is close-on-exec, so the
  // child gets exactly its three standard streams.
  const std::string directoryFailure = options.directoryFd >= 0 ? "cd " + quote(options.directoryName) : "";
  return platform::launchChild({path.c_str(),
                                args.data(),
                                options.environment != nullptr ? options.environment : env.data(),
                                options.stdinFd,
                                signalChangesForChild(currentDispositions()),
                                &startupSignals().mask,
                                options.ownProcessGroup,
                                options.endWithParent,
                                options.directoryFd,
                                options.foregroundOf,
                                wantPidFd,
                                failure,
                                directoryFailure});
}

}  // namespace

Result<pid_t> startProgram(const std::vector<std::string>& argv, const SpawnOptions& options) {
  Result<std::string> path = lookUpProgram(argv.at(0));
  if (!path) return path.error();
  return startProgramAt(*path, argv, options);
}

Result<pid_t> startProgramAt(const std::string& path, const std::vector<std::string>& argv,
                             const SpawnOptions& options) {
  Result<StartedChild> child = launch(path, argv, options, false);
  if (!child) return child.error();
  return child->pid;
}

Result<StartedChild> startWatchedProgram(const std::vector<std::string>& argv, const SpawnOptions& options) {
  Result<std::string> path = lookUpProgram(argv.at(0));
  if (!path) return path.error();
  return launch(*path, argv, options, true);
}

Result<StartedChild> startWatchedProgramAt(const std::string& path, const std::vector<std::string>& argv,
                                           const SpawnOptions& options) {
  return launch(path, argv, options, true);
}

int childExitCode(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return -1;
}

Result<int> waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errnoError("wait", errno);
  }
  platform::childReaped(pid);
  return childExitCode(status);
}

}  // namespace vorn
