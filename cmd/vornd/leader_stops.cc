#include "cmd/vornd/leader_stops.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn {
namespace {

sigset_t childSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  return set;
}

}  // namespace

LeaderStops::LeaderStops(pid_t leader) : leader_(leader) {
  // Blocked, a SIGCHLD at its default waits for the descriptor instead of
  // being dropped. The children get the start-up mask, whatever this one is.
  const sigset_t set = childSignal();
  sigset_t before;
  if (::sigprocmask(SIG_BLOCK, &set, &before) != 0) return;
  blocked_ = sigismember(&before, SIGCHLD) == 0;
  signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  // Its SIGCHLD may have come before the block, and gone.
  continueIfStopped();
}

LeaderStops::~LeaderStops() {
  signals_.reset();
  if (!blocked_) return;
  // A SIGCHLD still pending is dropped here, at its default.
  const sigset_t set = childSignal();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void LeaderStops::answer() {
  if (!signals_) return;
  // Taken first, so that a stop after the look below sends a SIGCHLD of its
  // own. One read takes it: a SIGCHLD is pending once at most.
  signalfd_siginfo info;
  if (::read(signals_.get(), &info, sizeof info) < 0 && errno != EAGAIN) return;
  continueIfStopped();
}

void LeaderStops::continueIfStopped() {
  if (!signals_) return;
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
