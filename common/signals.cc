#include "common/signals.h"

#include <csignal>

#include "common/kernel_signals.h"

namespace vorn {
namespace {

SignalDispositions gDispositions;
// Read from the kernel at the first launch, not at start-up: a daemon that
// runs nothing pays nothing for it. Changes before that are in the kernel's
// answer; changes after it are recorded as they are made.
bool gRead = false;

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

void readDispositions() {
  for (int s = 1; s <= kernel::kLastSignal; ++s) {
    kernel::Sigaction current{};
    if (kernel::getAction(s, current) == 0) record(s, current.words[0]);
  }
  gRead = true;
}

}  // namespace

bool setDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (::sigaction(signal, &action, nullptr) != 0) return false;
  if (gRead) record(signal, reinterpret_cast<unsigned long>(handler));
  return true;
}

const SignalDispositions& currentDispositions() {
  if (!gRead) readDispositions();
  return gDispositions;
}

}  // namespace vorn
