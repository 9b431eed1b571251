#include "common/spawn.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/environment.h"
#include "common/kernel_signals.h"
#include "common/program_search.h"
#include "common/quote.h"
#include "common/signals.h"
#include "common/startup.h"
#include "common/unique_fd.h"

extern char** environ;

namespace vorn {
namespace {

// The dispositions a child must change before it may receive a signal: every
// signal to its default, except that a SIGHUP or SIGINT ignored at start-up
// stays ignored. A handler must never run in the child, on the parent's
// memory, and SIGPIPE, which the programs ignore, must not reach it ignored.
struct SignalChanges {
  std::uint64_t toDefault;
  std::uint64_t toIgnore;
};

SignalChanges signalChangesForChild(const SignalDispositions& now) {
  const std::uint64_t kept = startupSignals().keptIgnored;
  return {(now.ignored | now.caught) & ~kept, kept & ~now.ignored};
}

// Whether a vfork child shares the parent's memory. Under qemu-user and
// valgrind it runs as a fork, so what it writes into the Launch below never
// reaches the parent; until a child has shown that it does, a failure also
// travels through a close-on-exec pipe.
enum class MemorySharing { unknown, shared, unshared };
MemorySharing gSharing = MemorySharing::unknown;

// What the child needs, prepared by the parent; the child reports the errno
// of a failed step in `error`, and in `errorPipe` when that is open.
struct Launch {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdinFd;
  SignalChanges signals;
  const sigset_t* mask;
  bool ownProcessGroup;
  bool endWithParent;
  int directoryFd;
  int foregroundOf;
  pid_t parent;   // when endWithParent
  int errorPipe;  // the write end, or -1
  int error;      // negated when entering the directory failed
  int childRan;   // set by the child first: the parent sees it only in shared memory
};

int failInChild(Launch& launch, int error) {
  launch.error = error;
  if (launch.errorPipe >= 0) ::syscall(SYS_write, launch.errorPipe, &error, sizeof error);
  return 127;
}

// The child, on a stack of its own in the parent's memory, with every signal
// blocked, until execve. It only makes system calls: no lock, no allocation,
// no libc state but the errno of the call that just failed, read at once.
// Returning ends it through the exit system call, with no atexit handler.
int childMain(void* argument) {
  Launch& launch = *static_cast<Launch*>(argument);
  launch.childRan = 1;
  for (int s = 1; s <= kernel::kLastSignal; ++s) {
    const std::uint64_t bit = kernel::bit(s);
    if ((launch.signals.toDefault & bit) != 0) kernel::setAction(s, kernel::kDefaultAction);
    if ((launch.signals.toIgnore & bit) != 0) kernel::setAction(s, kernel::kIgnoreAction);
  }
  if (launch.ownProcessGroup && ::syscall(SYS_setpgid, 0, 0) != 0) return failInChild(launch, errno);
  if (launch.foregroundOf >= 0) {
    // From the background this would stop the child by SIGTTOU, but every
    // signal is blocked here, and the kernel then lets it through.
    const pid_t group = static_cast<pid_t>(::syscall(SYS_getpid));
    if (::syscall(SYS_ioctl, launch.foregroundOf, TIOCSPGRP, &group) != 0) return failInChild(launch, errno);
  }
  if (launch.endWithParent) {
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) return failInChild(launch, errno);
    // A parent that ended before the signal was set sends none: it is gone
    // already, and so is the reason to run.
    if (::syscall(SYS_getppid) != launch.parent) return 127;
  }
  if (launch.stdinFd != STDIN_FILENO && ::syscall(SYS_dup3, launch.stdinFd, STDIN_FILENO, 0) < 0) {
    return failInChild(launch, errno);
  }
  if (launch.directoryFd >= 0 && ::syscall(SYS_fchdir, launch.directoryFd) != 0) return failInChild(launch, -errno);
  kernel::setMask(launch.mask, nullptr);
  ::syscall(SYS_execve, launch.path, launch.argv, launch.envp);
  return failInChild(launch, errno);
}

// Enough for childMain's few frames, also when instrumented by sanitizers.
constexpr std::size_t kChildStackBytes = 32 * 1024;

// The errno the child sent through the pipe, or 0 when it exec'd (the pipe
// reached its end) or the pipe cannot be read.
int readChildError(int readEnd) {
  int error = 0;
  ssize_t n;
  while ((n = ::read(readEnd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

bool holdsZeroByte(const std::string& s) { return s.find('\0') != std::string::npos; }

// Whether clone may be asked for the child's pidfd: until it has failed to
// give one. A kernel older than the flag (5.2) may pass over it, leaving the
// pidfd unset, and a seccomp filter may refuse it; the child watch then
// opens one itself.
bool gCloneGivesPidFd = true;

bool cloneFlagRefused(int error) { return error == EINVAL || error == EPERM || error == ENOSYS; }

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
  const SignalDispositions& dispositions = currentDispositions();
  Launch launch{path.c_str(),
                args.data(),
                options.environment != nullptr ? options.environment : env.data(),
                options.stdinFd,
                signalChangesForChild(dispositions),
                &startupSignals().mask,
                options.ownProcessGroup,
                options.endWithParent,
                options.directoryFd,
                options.foregroundOf,
                options.endWithParent ? ::getpid() : 0,
                -1,
                0,
                0};
  // Until a child has shown that it shares this memory, nothing tells that
  // it will: the three calls of this pipe are paid by the first launch of
  // every process.
  UniqueFd errorRead;
  UniqueFd errorWrite;
  if (gSharing != MemorySharing::shared) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errnoError("pipe2", errno);
    errorRead.reset(fds[0]);
    errorWrite.reset(fds[1]);
    launch.errorPipe = errorWrite.get();
  }

  // clone with CLONE_VM | CLONE_VFORK is vfork: the parent waits, sharing its
  // memory, until the child has exec'd or ended. It is the plain clone call,
  // never clone3, which some seccomp filters refuse. The child runs on a
  // stack of its own in this frame, so it can touch no frame of the parent's.
  // No handler may run in the child on the parent's memory: where one is
  // installed, all signals are blocked meanwhile and the child unblocks only
  // after the resets. Without one, every signal the child can get before its
  // resets has its default action or is ignored, and the two calls are saved,
  // but for a child that takes a terminal's foreground from its new group:
  // from the background that is let through only with SIGTTOU blocked, and
  // would otherwise stop the child before it execs, and its vfork parent too.
  alignas(16) char stack[kChildStackBytes];
  const bool blockSignals = dispositions.caught != 0 || options.foregroundOf >= 0;
  sigset_t all;
  sigset_t saved;
  if (blockSignals) {
    std::memset(&all, 0xff, sizeof all);
    kernel::setMask(&all, &saved);
  }
  // With CLONE_PIDFD the kernel stores a close-on-exec pidfd of the child
  // here, in place of a pidfd_open after the clone.
  int clonePidFd = -1;
  const bool askPidFd = wantPidFd && gCloneGivesPidFd;
  pid_t pid = ::clone(childMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD | (askPidFd ? CLONE_PIDFD : 0),
                      &launch, askPidFd ? &clonePidFd : nullptr);
  int cloneError = errno;
  if (pid < 0 && askPidFd && cloneFlagRefused(cloneError)) {
    gCloneGivesPidFd = false;
    pid = ::clone(childMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
    cloneError = errno;
  }
  if (blockSignals) kernel::setMask(&saved, nullptr);
  errorWrite.reset();  // the child's copy closes when it execs or ends

  if (pid < 0) return errnoError(failure, cloneError);
  UniqueFd childPidFd(clonePidFd);
  if (askPidFd && !childPidFd) gCloneGivesPidFd = false;
  int childError = launch.error;
  if (launch.childRan != 0) {
    gSharing = MemorySharing::shared;
  } else {
    gSharing = MemorySharing::unshared;
    childError = readChildError(errorRead.get());
  }
  if (childError != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (childError < 0) return errnoError("cd " + quote(options.directoryName), -childError);
    return errnoError(failure, childError);
  }
  return StartedChild{pid, std::move(childPidFd)};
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
  return childExitCode(status);
}

}  // namespace vorn
