// The one place where the programs change a signal's disposition. It keeps a
// record of which signals are not at their default, so that every launch
// knows, without asking the kernel for each of 64 signals, which ones its
// child must set back before it may receive one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn {

// Bit s-1 stands for signal s.
struct SignalDispositions {
  std::uint64_t ignored = 0;
  std::uint64_t caught = 0;  // a handler is installed
};

// Sets the disposition of `signal` to SIG_DFL, SIG_IGN or a handler, and keeps
// the record. A handler restarts the calls it interrupts (SA_RESTART). False,
// with errno, when the system refuses.
bool setDisposition(int signal, void (*handler)(int));

// The dispositions now. The first call asks the system
// (common/platform/dispositions.h): on Linux, the SigIgn and SigCgt lines of
// /proc/self/status, or each signal where that cannot be read.
const SignalDispositions& currentDispositions();

// The SigIgn and SigCgt masks of a /proc/PID/status text; nothing when
// either line is missing or malformed.
std::optional<SignalDispositions> dispositionsFromStatus(std::string_view status);

}  // namespace vorn
