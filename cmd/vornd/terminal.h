// The daemon's terminal, for a command that runs in its foreground.
#pragma once

namespace vorn {

// Descriptor 0 when it is the daemon's controlling terminal (the ssh server
// gave the session one), else -1: on a pipe or a socket there is no
// foreground to give.
int controllingTerminalInput();

// Makes the daemon's own process group the foreground of `terminal` again,
// once the command that had it has ended. The daemon is in the background
// meanwhile, so SIGTTOU is held off for the call.
void takeTerminalBack(int terminal);

}  // namespace vorn
