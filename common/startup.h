// What every program does first, and the signal state it keeps for children.
#pragma once

#include <csignal>
#include <cstdint>

namespace vorn {

struct StartupSignals {
  sigset_t mask;  // the signal mask the program started with
  // SIGHUP and SIGINT if they were ignored at start-up (bit s-1 for signal
  // s): a child keeps them ignored, and gets every other signal at its default.
  std::uint64_t keptIgnored;
};

// What SIGPIPE is while the program runs. Ignored, a broken pipe on a
// descriptor of the program's own is only an error (see diagnostics.h for the
// standard streams). A program that writes to no pipe but its standard
// streams keeps the default, which ends it where writeStandardStream would,
// and spares each child the reset.
enum class Sigpipe { ignored, byDefault };

// Opens /dev/null on any of descriptors 0-2 that is closed, notes the signal
// state for children, sets SIGCHLD to its default (an ignored SIGCHLD would
// let the kernel reap children before their status is read) and SIGTERM (so
// that an ignored one cannot keep the program from being ended), and SIGPIPE
// as asked. Call before anything else in main.
void startUp(Sigpipe sigpipe = Sigpipe::ignored);

const StartupSignals& startupSignals();

// Whether standard descriptor fd (0-2) was closed when the program started,
// before startUp put /dev/null there: output meant for it reaches nobody.
bool closedAtStart(int fd);

}  // namespace vorn
