// A command's stops that nobody could undo. The command's process group lies
// in the daemon's session, with the daemon outside it, so the group is not
// orphaned and the kernel lets SIGTSTP, SIGTTIN and SIGTTOU stop it, for a
// shell with job control to continue later; there is no such shell, and the
// command would stay stopped for good (a Ctrl-Z on its terminal, then Ctrl-C
// that never lands). The daemon answers such a stop of the group's leader,
// its child, by continuing the group, as the kernel ignores those signals in
// an orphaned group, where a command that ssh starts runs. A stop by SIGSTOP
// stays, as it does there.
#pragma once

#include <sys/types.h>


namespace vorn {

class LeaderStops {
 public:
  // Watches `leader`, the daemon's child that leads its process group:
  // SIGCHLD is heard of through one descriptor for the daemon's whole run
  // (common/platform/child_events.h: on Linux SIGCHLD is blocked and read by
  // a signalfd). A stop that came before the first command is answered here.
  explicit LeaderStops(pid_t leader);
  ~LeaderStops();
  LeaderStops(const LeaderStops&) = delete;
  LeaderStops& operator=(const LeaderStops&) = delete;

  // Readable when the leader may have changed state; -1 where no such
  // descriptor can be had (a seccomp filter that refuses signalfd), and the
  // leader's stops go unanswered.
  int fd() const { return signals_; }

  // Takes what fd() holds, and continues the group when the leader has
  // stopped by SIGTSTP, SIGTTIN or SIGTTOU. Leaves the leader's end to be
  // reaped by whoever waits for it.
  void answer();

 private:
  void continueIfStopped();

  pid_t leader_;
  int signals_;  // the daemon's one SIGCHLD descriptor, or -1
};

}  // namespace vorn
