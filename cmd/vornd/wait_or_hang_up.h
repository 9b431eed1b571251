// Waiting for a command while the connection that carries its output may go
// away: what a terminal's hang-up does for a session, done for a command that
// has no terminal.
#pragma once

#include "common/result.h"
#include "common/spawn.h"

namespace vorn {

struct CommandEnd {
  int code = 0;         // as childExitCode gives it
  bool hungUp = false;  // the connection went away while the command ran
};

// Waits for `child`, the leader of a process group of its own, and yields its
// exit code as waitForChild does. Meanwhile the daemon's standard output and
// standard error are watched for their reader going away (a pipe's reader or a
// socket's peer; a regular file or /dev/null never is). When that happens the
// group gets SIGHUP and then SIGCONT, as a terminal's hang-up gives them, and
// the wait goes on until the command ends: a command that ignores SIGHUP runs
// to its own end. A stop of the leader that nobody could undo is answered
// meanwhile (leader_stops.h).
Result<CommandEnd> waitOrHangUp(StartedChild child);

}  // namespace vorn
