// POSIX: each signal asked for by sigaction.
#include "common/platform/dispositions.h"

#include <csignal>

namespace vorn::platform {

// Fills two bit sets by asking for one signal at a time; one with its default action is in
// neither.
SignalDispositions systemDispositions() {
  SignalDispositions asked;
  const int last = NSIG - 1 < 64 ? NSIG - 1 : 64;
  for (int s = 1; s <= last; ++s) {
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) != 0) continue;
    // Signal 1 is bit 0, so signal 64 still fits, as bit 63.
    const std::uint64_t bit = std::uint64_t{1} << (s - 1);
    if (current.sa_handler == SIG_IGN) {
      asked.ignored |= bit;
    } else if (current.sa_handler != SIG_DFL) {
      asked.caught |= bit;
    }
  }
  return asked;
}

}  // namespace vorn::platform
