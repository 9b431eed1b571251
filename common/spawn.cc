#include "common/spawn.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/environment.h"
#include "common/program_search.h"
#include "common/startup.h"

extern char** environ;

namespace vorn {
namespace {

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

bool holdsZeroByte(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

Result<pid_t> startProgram(const std::vector<std::string>& argv, int stdinFd) {
  Result<std::string> path = lookUpProgram(argv.at(0));
  if (!path) return path.error();
  return startProgramAt(*path, argv, stdinFd);
}

Result<pid_t> startProgramAt(const std::string& path, const std::vector<std::string>& argv, int stdinFd) {
  const std::string failure = "fork/exec " + path;
  if (holdsZeroByte(path)) return errnoError(failure, EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    if (holdsZeroByte(arg)) return errnoError(failure, EINVAL);
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  const StartupSignals& signals = startupSignals();
  SpawnAttributes attributes;
  ::posix_spawnattr_setsigmask(attributes.get(), &signals.mask);
  ::posix_spawnattr_setsigdefault(attributes.get(), &signals.childDefaults);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Every descriptor the programs open is close-on-exec, so the child gets
  // exactly its three standard streams.
  SpawnFileActions actions;
  if (stdinFd != STDIN_FILENO) ::posix_spawn_file_actions_adddup2(actions.get(), stdinFd, STDIN_FILENO);

  std::vector<char*> env = childEnvironment(environ);
  pid_t pid = -1;
  // posix_spawn, unlike posix_spawnp and execvp, never retries a file the
  // system will not execute with a shell.
  const int err = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), args.data(), env.data());
  if (err != 0) return errnoError(failure, err);
  return pid;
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
  return childExitCode(status);
}

}  // namespace vorn
