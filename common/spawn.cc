#include "common/spawn.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/environment.h"
#include "common/program_search.h"
#include "common/startup.h"

extern char** environ;

namespace vorn {
namespace {

// The kernel's signal set: 64 signals on every architecture we build for.
constexpr long kKernelSigsetBytes = 8;
constexpr int kLastSignal = 64;

// A zeroed kernel struct sigaction is SIG_DFL with no flags and an empty
// mask, whatever the architecture's layout; eight words cover every layout.
struct KernelSigaction {
  unsigned long words[8];
};
constexpr KernelSigaction kDefaultAction{};

// Raw calls: the C library refuses the two signals it reserves for itself,
// and its wrappers must not run in the child.
long setSignalMask(const sigset_t* set, sigset_t* old) {
  return ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, set, old, kKernelSigsetBytes);
}

// The signals that are not at their default now and must be reset in a
// child: those ignored at start-up, SIGPIPE that the programs ignore, any
// with a handler (so that it cannot run in the child before execve) -- all
// but a SIGHUP or SIGINT that was ignored at start-up. Bit s-1 is signal s.
// The programs set dispositions only at start-up, so one look suffices.
std::uint64_t signalsToReset() {
  const StartupSignals& startup = startupSignals();
  std::uint64_t resets = 0;
  for (int s = 1; s <= kLastSignal; ++s) {
    KernelSigaction current{};
    if (::syscall(SYS_rt_sigaction, s, nullptr, &current, kKernelSigsetBytes) != 0) continue;
    // The handler is the first member of the kernel's struct sigaction (on
    // every architecture but MIPS, which we do not build for); SIG_DFL is 0.
    if (current.words[0] != 0) resets |= std::uint64_t{1} << (s - 1);
  }
  return resets & ~startup.keptIgnored;
}

// What the child needs, prepared by the parent; the child reports the errno
// of a failed step in `error`, in the memory that both share.
struct Launch {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdinFd;
  std::uint64_t resets;
  const sigset_t* mask;
  int error;
};

// The child, on a stack of its own in the parent's memory, with every signal
// blocked, until execve. It only makes system calls: no lock, no allocation,
// no libc state but the errno of the call that just failed, read at once.
// Returning ends it through the exit system call, with no atexit handler.
int childMain(void* argument) {
  Launch& launch = *static_cast<Launch*>(argument);
  for (int s = 1; s <= kLastSignal; ++s) {
    if ((launch.resets >> (s - 1)) & 1) ::syscall(SYS_rt_sigaction, s, &kDefaultAction, nullptr, kKernelSigsetBytes);
  }
  if (launch.stdinFd != STDIN_FILENO && ::syscall(SYS_dup3, launch.stdinFd, STDIN_FILENO, 0) < 0) {
    launch.error = errno;
    return 127;
  }
  setSignalMask(launch.mask, nullptr);
  ::syscall(SYS_execve, launch.path, launch.argv, launch.envp);
  launch.error = errno;
  return 127;
}

// Enough for childMain's few frames, also when instrumented by sanitizers.
constexpr std::size_t kChildStackBytes = 32 * 1024;

bool holdsZeroByte(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

Result<pid_t> startProgram(const std::vector<std::string>& argv, const SpawnOptions& options) {
  Result<std::string> path = lookUpProgram(argv.at(0));
  if (!path) return path.error();
  return startProgramAt(*path, argv, options);
}

Result<pid_t> startProgramAt(const std::string& path, const std::vector<std::string>& argv,
                             const SpawnOptions& options) {
  const std::string failure = "fork/exec " + path;
  if (holdsZeroByte(path)) return errnoError(failure, EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    if (holdsZeroByte(arg)) return errnoError(failure, EINVAL);
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> env = childEnvironment(environ);

  static const std::uint64_t resets = signalsToReset();
  // execve, unlike execvp, never retries a file the system will not execute
  // with a shell. Every descriptor the programs open is close-on-exec, so the
  // child gets exactly its three standard streams.
  Launch launch{path.c_str(), args.data(), env.data(), options.stdinFd, resets, &startupSignals().mask, 0};

  // clone with CLONE_VM | CLONE_VFORK is vfork: the parent waits, sharing its
  // memory, until the child has exec'd or ended. It is the plain clone call,
  // never clone3, which some seccomp filters refuse. The child runs on a
  // stack of its own in this frame, so it can touch no frame of the parent's.
  // All signals are blocked meanwhile: no handler may run in the child on
  // the parent's memory, and the child unblocks only after the resets.
  alignas(16) char stack[kChildStackBytes];
  sigset_t all;
  sigset_t saved;
  std::memset(&all, 0xff, sizeof all);
  setSignalMask(&all, &saved);
  const pid_t pid = ::clone(childMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
  const int cloneError = errno;
  setSignalMask(&saved, nullptr);

  if (pid < 0) return errnoError(failure, cloneError);
  if (launch.error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return errnoError(failure, launch.error);
  }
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
