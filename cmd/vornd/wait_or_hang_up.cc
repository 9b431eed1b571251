#include "cmd/vornd/wait_or_hang_up.h"

#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "cmd/vornd/leader_stops.h"
#include "common/child_watch.h"

namespace vorn {
namespace {

void hangUp(pid_t group) {
  // A stopped member would never see the SIGHUP: SIGCONT wakes it to take it.
  ::kill(-group, SIGHUP);
  ::kill(-group, SIGCONT);
}

// The process-wide descriptors 1 and 2, asked for no events: poll still
// reports POLLERR for a pipe whose reader has gone and POLLHUP for a socket
// whose peer has, so a full pipe or a command that writes nothing changes
// nothing. Both are watched, since the two may lead to different readers.
bool streamGone(const pollfd& stream) { return (stream.revents & (POLLERR | POLLHUP)) != 0; }

Result<CommandEnd> ended(ChildWatch& watch, bool hungUp) {
  Result<int> status = watch.wait();
  if (!status) return status.error();
  return CommandEnd{childExitCode(*status), hungUp};
}

}  // namespace

Result<CommandEnd> waitOrHangUp(StartedChild child) {
  ChildWatch watch(std::move(child));
  LeaderStops stops(watch.pid());
  // Without a descriptor for the stops poll passes over its slot.
  pollfd streams[3] = {{STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}, {stops.fd(), POLLIN, 0}};
  for (;;) {
    Result<bool> done = watch.poll(streams);
    // Nothing can be watched any more: the command still gets waited for,
    // so that it is neither left unreaped nor reported before its end.
    if (!done) return ended(watch, false);
    if (streamGone(streams[0]) || streamGone(streams[1])) {
      // A reaped leader's number may be another's by now; an unreaped one
      // keeps its group's number taken.
      if (!watch.reaped()) hangUp(watch.pid());
      return ended(watch, true);
    }
    if (*done) return ended(watch, false);
    if ((streams[2].revents & POLLIN) != 0) stops.answer();
  }
}

}  // namespace vorn
