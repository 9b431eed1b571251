#include "cmd/vornd/leader_stops.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace vorn {
namespace {

sigset_t childSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  return set;
}

// SIGCHLD blocked and read through one descriptor, from the first command
// on for the rest of the daemon's run: a later command's SIGCHLD then can
// come before nothing, and each further frame costs one read, not a block,
// a descriptor and an unblock. The children get the start-up mask, whatever
// this one is. -1 where no such descriptor can be had (a seccomp filter that
// refuses signalfd).
int childSignals() {
  static const UniqueFd signals = [] {
    const sigset_t set = childSignal();
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return UniqueFd();
    return UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  }();
  return signals.get();
}

// Takes a SIGCHLD that is pending, if any: one read takes it, since a
// SIGCHLD is pending once at most.
void takeChildSignal(int fd) {
  signalfd_siginfo info;
  [[maybe_unused]] const ssize_t taken = ::read(fd, &info, sizeof info);
}

}  // namespace

LeaderStops::LeaderStops(pid_t leader) : leader_(leader), signals_(childSignals()) {
  // The first command's SIGCHLD may have come before the block, and gone;
  // a later one's waits on the descriptor.
  static bool first = true;
  if (first) continueIfStopped();
  first = false;
}

LeaderStops::~LeaderStops() {
  // The command's end leaves its SIGCHLD pending: taken here, it does not
  // wake the watch of the next command.
  if (signals_ >= 0) takeChildSignal(signals_);
}

void LeaderStops::answer() {
  if (signals_ < 0) return;
  // Taken first, so that a stop after the look below sends a SIGCHLD of its
  // own.
  takeChildSignal(signals_);
  continueIfStopped();
}

void LeaderStops::continueIfStopped() {
  if (signals_ < 0) return;
  // Stops only: an end stays for the waiter to reap, and the stop's report
  // is taken, so that each stop is answered once.
  siginfo_t stopped{};
  if (::waitid(P_PID, static_cast<id_t>(leader_), &stopped, WSTOPPED | WNOHANG) != 0 || stopped.si_pid != leader_) {
    return;
  }
  const int signal = stopped.si_status;
  if (signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU) ::kill(-leader_, SIGCONT);
}

}  // namespace vorn
