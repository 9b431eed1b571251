// What every program does first, and the signal state it keeps for children.
#pragma once

#include <csignal>

namespace vorn {

struct StartupSignals {
  sigset_t mask;           // the signal mask the program started with
  sigset_t childDefaults;  // signals a child gets at their default action
};

// Opens /dev/null on any of descriptors 0-2 that is closed, notes the signal
// state for children, sets SIGCHLD to its default (an ignored SIGCHLD would
// let the kernel reap children before their status is read) and ignores
// SIGPIPE (see diagnostics.h for the standard streams). Call before anything
// else in main.
void startUp();

const StartupSignals& startupSignals();

}  // namespace vorn
