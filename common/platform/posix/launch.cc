// POSIX: posix_spawn with the child's process group, signal defaults and
// mask, close-on-exec by default where the system has it, and the directory
// change. A fork child only where no spawn action does the job: a terminal's
// foreground (tcsetpgrp), or a signal to be ignored.
#include "common/platform/launch.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/platform/pipes.h"
#include "common/platform/system.h"
#include "common/signals.h"
#include "common/unique_fd.h"

namespace vorn::platform {

const char* const kBackendName = "posix";

// No parent-death signal: macOS has none, and Linux's prctl and FreeBSD's
// procctl are another backend's or need a fork child of their own.
const bool kEndsWithParent = false;

namespace {

// The children that end with this process, as far as a handler can see to
// it: the signals that end it politely are passed on to them as SIGTERM.
constexpr int kMostFollowers = 8;
volatile pid_t gFollowers[kMostFollowers] = {};
constexpr int kPassedOn[] = {SIGTERM, SIGHUP, SIGINT};

void endFollowers(int signal) {
  for (const volatile pid_t& pid : gFollowers) {
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  // Then ends as the signal would have ended it: the record of
  // dispositions is not kept up to date for a process about to end.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);
}

// Installs the handler before the first such child starts, so that no
// signal comes between; the signals it handles are set back in the child.
void prepareFollowing(SignalChanges& signals) {
  static bool handled = false;
  if (!handled) {
    handled = true;
    const SignalDispositions& now = currentDispositions();
    for (const int s : kPassedOn) {
      // A signal ignored (nohup, a background job) or handled stays so.
      const std::uint64_t bit = std::uint64_t{1} << (s - 1);
      if (((now.ignored | now.caught) & bit) == 0) setDisposition(s, endFollowers);
    }
  }
  for (const int s : kPassedOn) {
    const std::uint64_t bit = std::uint64_t{1} << (s - 1);
    if ((currentDispositions().caught & bit) != 0) signals.toDefault |= bit;
  }
}

void follow(pid_t pid) {
  for (volatile pid_t& slot : gFollowers) {
    if (slot <= 0) {
      slot = pid;
      return;
    }
  }
}

// The signals a bit set can name, up to the 64th.
int lastSignal() { return NSIG - 1 < 64 ? NSIG - 1 : 64; }

bool has(std::uint64_t set, int signal) { return (set >> (signal - 1) & 1u) != 0; }

// The spawn attributes and file actions, destroyed with the launch.
struct SpawnAttributes {
  posix_spawnattr_t value;
  int made;
  SpawnAttributes() : made(posix_spawnattr_init(&value)) {}
  ~SpawnAttributes() {
    if (made == 0) posix_spawnattr_destroy(&value);
  }
};
struct SpawnActions {
  posix_spawn_file_actions_t value;
  int made;
  SpawnActions() : made(posix_spawn_file_actions_init(&value)) {}
  ~SpawnActions() {
    if (made == 0) posix_spawn_file_actions_destroy(&value);
  }
};

// posix_spawn's error number: 0, or the errno of the step that failed.
int spawnChild(const LaunchRequest& request, pid_t& pid) {
  SpawnAttributes attributes;
  SpawnActions actions;
  if (attributes.made != 0) return attributes.made;
  if (actions.made != 0) return actions.made;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.ownProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
  // Every descriptor is close-on-exec already; this makes sure of it, and
  // the three standard streams are named to pass.
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fd == STDIN_FILENO && request.stdinFd != STDIN_FILENO) continue;
    if (const int e = posix_spawn_file_actions_addinherit_np(&actions.value, fd)) return e;
  }
#endif
  sigset_t toDefault;
  sigemptyset(&toDefault);
  for (int s = 1; s <= lastSignal(); ++s) {
    if (has(request.signals.toDefault, s)) sigaddset(&toDefault, s);
  }
#ifdef VORN_LIBC_RESERVES_SIGNALS
  // glibc's sigaddset refuses the two signals it keeps for itself, and its
  // posix_spawn leaves them ignored in the child unless they are in this
  // set: they are added by their bits.
  for (const int s : {32, 33}) {
    constexpr int kBits = 8 * sizeof toDefault.__val[0];
    toDefault.__val[(s - 1) / kBits] |= 1ul << ((s - 1) % kBits);
  }
#endif
  if (int e = posix_spawnattr_setflags(&attributes.value, flags)) return e;
  if (int e = posix_spawnattr_setsigdefault(&attributes.value, &toDefault)) return e;
  if (int e = posix_spawnattr_setsigmask(&attributes.value, request.mask)) return e;
  if (request.ownProcessGroup) {
    if (int e = posix_spawnattr_setpgroup(&attributes.value, 0)) return e;
  }
  if (request.stdinFd != STDIN_FILENO) {
    if (int e = posix_spawn_file_actions_adddup2(&actions.value, request.stdinFd, STDIN_FILENO)) return e;
  }
#ifdef VORN_HAVE_SPAWN_FCHDIR
  if (request.directoryFd >= 0) {
    if (int e = posix_spawn_file_actions_addfchdir_np(&actions.value, request.directoryFd)) return e;
  }
#endif
  return posix_spawn(&pid, request.path, &actions.value, &attributes.value, request.argv, request.envp);
}

// The errno the fork child sent through the pipe, or 0 when it exec'd.
int readChildError(int readEnd) {
  int error = 0;
  ssize_t n;
  while ((n = ::read(readEnd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

[[noreturn]] void failInChild(int errorPipe, int error) {
  [[maybe_unused]] const ssize_t sent = ::write(errorPipe, &error, sizeof error);
  ::_exit(127);
}

// The fork child, with every signal blocked, until execve: only calls that
// are safe after a fork.
[[noreturn]] void forkChild(const LaunchRequest& request, int errorPipe) {
  for (int s = 1; s <= lastSignal(); ++s) {
    const bool toDefault = has(request.signals.toDefault, s);
    if (!toDefault && !has(request.signals.toIgnore, s)) continue;
    struct sigaction action {};
    action.sa_handler = toDefault ? SIG_DFL : SIG_IGN;
    ::sigaction(s, &action, nullptr);
  }
  if (request.ownProcessGroup && ::setpgid(0, 0) != 0) failInChild(errorPipe, errno);
  // SIGTTOU is blocked, so the background group may take the foreground.
  if (request.foregroundOf >= 0 && ::tcsetpgrp(request.foregroundOf, ::getpid()) != 0) failInChild(errorPipe, errno);
  if (request.stdinFd != STDIN_FILENO && ::dup2(request.stdinFd, STDIN_FILENO) < 0) failInChild(errorPipe, errno);
  if (request.directoryFd >= 0 && ::fchdir(request.directoryFd) != 0) failInChild(errorPipe, -errno);
  ::sigprocmask(SIG_SETMASK, request.mask, nullptr);
  ::execve(request.path, request.argv, request.envp);
  failInChild(errorPipe, errno);
}

Result<StartedChild> forkLaunch(const LaunchRequest& request) {
  Result<PipeEnds> errorPipe = openPipe();
  if (!errorPipe) return errorPipe.error();
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = ::fork();
  if (pid == 0) forkChild(request, errorPipe->writeEnd.get());
  const int forkError = errno;
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
  errorPipe->writeEnd.reset();
  if (pid < 0) return errnoError(request.failure, forkError);
  const int childError = readChildError(errorPipe->readEnd.get());
  if (childError != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (childError < 0) return errnoError(request.directoryFailure, -childError);
    return errnoError(request.failure, childError);
  }
  return StartedChild{pid, UniqueFd()};
}

Result<StartedChild> startChild(const LaunchRequest& request) {
  pid_t pid = -1;
  if (spawnChild(request, pid) == 0) return StartedChild{pid, UniqueFd()};
  // posix_spawn does not tell which step failed, and glibc's fails where a
  // seccomp filter refuses clone3 (EPERM); nothing has run, and the fork
  // child, which makes each step on its own, says which one fails ("cd" for
  // the directory's), if any.
  return forkLaunch(request);
}

}  // namespace

Result<StartedChild> launchChild(const LaunchRequest& given) {
  LaunchRequest request = given;
  if (request.endWithParent) prepareFollowing(request.signals);
  bool spawnDoes = request.foregroundOf < 0 && request.signals.toIgnore == 0;
#ifndef VORN_HAVE_SPAWN_FCHDIR
  spawnDoes = spawnDoes && request.directoryFd < 0;
#endif
  Result<StartedChild> child = spawnDoes ? startChild(request) : forkLaunch(request);
  if (child && request.endWithParent) follow(child->pid);
  return child;
}

void childReaped(pid_t pid) {
  for (volatile pid_t& slot : gFollowers) {
    if (slot == pid) slot = 0;
  }
}

}  // namespace vorn::platform
