// Linux: a vfork child by clone(CLONE_VM | CLONE_VFORK | CLONE_PIDFD) that
// makes only raw system calls, and a parent-death signal by prctl.
#include "common/platform/launch.h"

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

#include "common/kernel_signals.h"
#include "common/platform/pipes.h"
#include "common/signals.h"
#include "common/unique_fd.h"

namespace vorn::platform {

const char* const kBackendName = "linux";

const bool kEndsWithParent = true;

// The kernel's parent-death signal needs no list of children.
void childReaped(pid_t) {}

namespace {

// Whether a vfork child shares the parent's memory. Under qemu-user and
// valgrind it runs as a fork, so what it writes into the Launch below never
// reaches the parent; until a child has shown that it does, a failure also
// travels through a close-on-exec pipe.
enum class MemorySharing { unknown, shared, unshared };
MemorySharing gSharing = MemorySharing::unknown;

// What the child needs, prepared by the parent; the child reports the errno
// of a failed step in `error`, and in `errorPipe` when that is open.
struct Launch {
  const LaunchRequest& request;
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
  const LaunchRequest& request = launch.request;
  launch.childRan = 1;
  for (int s = 1; s <= kernel::kLastSignal; ++s) {
    const std::uint64_t bit = kernel::bit(s);
    if ((request.signals.toDefault & bit) != 0) kernel::setAction(s, kernel::kDefaultAction);
    if ((request.signals.toIgnore & bit) != 0) kernel::setAction(s, kernel::kIgnoreAction);
  }
  if (request.ownProcessGroup && ::syscall(SYS_setpgid, 0, 0) != 0) return failInChild(launch, errno);
  if (request.foregroundOf >= 0) {
    // From the background this would stop the child by SIGTTOU, but every
    // signal is blocked here, and the kernel then lets it through.
    const pid_t group = static_cast<pid_t>(::syscall(SYS_getpid));
    if (::syscall(SYS_ioctl, request.foregroundOf, TIOCSPGRP, &group) != 0) return failInChild(launch, errno);
  }
  if (request.endWithParent) {
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) return failInChild(launch, errno);
    // A parent that ended before the signal was set sends none: it is gone
    // already, and so is the reason to run.
    if (::syscall(SYS_getppid) != launch.parent) return 127;
  }
  if (request.stdinFd != STDIN_FILENO && ::syscall(SYS_dup3, request.stdinFd, STDIN_FILENO, 0) < 0) {
    return failInChild(launch, errno);
  }
  if (request.directoryFd >= 0 && ::syscall(SYS_fchdir, request.directoryFd) != 0) {
    return failInChild(launch, -errno);
  }
  kernel::setMask(request.mask, nullptr);
  ::syscall(SYS_execve, request.path, request.argv, request.envp);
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

// Whether clone may be asked for the child's pidfd: until it has failed to
// give one. A kernel older than the flag (5.2) may pass over it, leaving the
// pidfd unset, and a seccomp filter may refuse it; the child watch then
// opens one itself.
bool gCloneGivesPidFd = true;

bool cloneFlagRefused(int error) { return error == EINVAL || error == EPERM || error == ENOSYS; }

}  // namespace

Result<StartedChild> launchChild(const LaunchRequest& request) {
  Launch launch{request, request.endWithParent ? ::getpid() : 0, -1, 0, 0};
  // Until a child has shown that it shares this memory, nothing tells that
  // it will: the three calls of this pipe are paid by the first launch of
  // every process.
  PipeEnds errorPipe;
  if (gSharing != MemorySharing::shared) {
    Result<PipeEnds> opened = openPipe();
    if (!opened) return opened.error();
    errorPipe = std::move(*opened);
    launch.errorPipe = errorPipe.writeEnd.get();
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
  const bool blockSignals = currentDispositions().caught != 0 || request.foregroundOf >= 0;
  sigset_t all;
  sigset_t saved;
  if (blockSignals) {
    std::memset(&all, 0xff, sizeof all);
    kernel::setMask(&all, &saved);
  }
  // With CLONE_PIDFD the kernel stores a close-on-exec pidfd of the child
  // here, in place of a pidfd_open after the clone.
  int clonePidFd = -1;
  const bool askPidFd = request.wantPidFd && gCloneGivesPidFd;
  pid_t pid = ::clone(childMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD | (askPidFd ? CLONE_PIDFD : 0),
                      &launch, askPidFd ? &clonePidFd : nullptr);
  int cloneError = errno;
  if (pid < 0 && askPidFd && cloneFlagRefused(cloneError)) {
    gCloneGivesPidFd = false;
    pid = ::clone(childMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
    cloneError = errno;
  }
  if (blockSignals) kernel::setMask(&saved, nullptr);
  errorPipe.writeEnd.reset();  // the child's copy closes when it execs or ends

  if (pid < 0) return errnoError(request.failure, cloneError);
  UniqueFd childPidFd(clonePidFd);
  if (askPidFd && !childPidFd) gCloneGivesPidFd = false;
  int childError = launch.error;
  if (launch.childRan != 0) {
    gSharing = MemorySharing::shared;
  } else {
    gSharing = MemorySharing::unshared;
    childError = readChildError(errorPipe.readEnd.get());
  }
  if (childError != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (childError < 0) return errnoError(request.directoryFailure, -childError);
    return errnoError(request.failure, childError);
  }
  return StartedChild{pid, std::move(childPidFd)};
}

}  // namespace vorn::platform
