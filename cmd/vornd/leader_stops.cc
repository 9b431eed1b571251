#include "cmd/vornd/leader_stops.h"

#include <csignal>
#include <sys/wait.h>

#include "common/platform/child_events.h"

namespace vorn {

LeaderStops::LeaderStops(pid_t leader) : leader_(leader), signals_(platform::childSignalDescriptor()) {
  // The first command's SIGCHLD may have come before the block, and gone;
  // a later one's waits on the descriptor.
  static bool first = true;
  if (first) continueIfStopped();
  first = false;
}

LeaderStops::~LeaderStops() {
  // The command's end leaves its SIGCHLD pending: taken here, it does not
  // wake the watch of the next command.
  if (signals_ >= 0) platform::takeChildSignals(signals_);
}

void LeaderStops::answer() {
  if (signals_ < 0) return;
  // Taken first, so that a stop after the look below sends a SIGCHLD of its
  // own.
  platform::takeChildSignals(signals_);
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
