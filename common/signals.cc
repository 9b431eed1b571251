#include "common/signals.h"

#include <csignal>

#include "common/kernel_signals.h"

namespace vorn {
namespace {

SignalDispositions gDispositions;

void record(int signal, unsigned long handler) {
  const std::uint64_t bit = kernel::bit(signal);
  gDispositions.ignored &= ~bit;
  gDispositions.caught &= ~bit;
  if (handler == kernel::kIgnoreAction.words[0]) {
    gDispositions.ignored |= bit;
  } else if (handler != kernel::kDefaultAction.words[0]) {
    gDispositions.caught |= bit;
  }
}

}  // namespace

void noteInheritedDispositions() {
  for (int s = 1; s <= kernel::kLastSignal; ++s) {
    kernel::Sigaction current{};
    if (kernel::getAction(s, current) == 0) record(s, current.words[0]);
  }
}

bool setDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (::sigaction(signal, &action, nullptr) != 0) return false;
  record(signal, reinterpret_cast<unsigned long>(handler));
  return true;
}

const SignalDispositions& currentDispositions() { return gDispositions; }

}  // namespace vorn
