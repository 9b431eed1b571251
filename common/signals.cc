#include "common/signals.h"

#include <csignal>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string_view>

#include "common/platform/dispositions.h"

namespace vorn {
namespace {

SignalDispositions gDispositions;
// Read from the kernel at the first launch, not at start-up: a daemon that
// runs nothing pays nothing for it. Changes before that are in the kernel's
// answer; changes after it are recorded as they are made.
bool gRead = false;

void record(int signal, void (*handler)(int)) {
  if (signal < 1 || signal > 64) return;
  const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
  gDispositions.ignored &= ~bit;
  gDispositions.caught &= ~bit;
  if (handler == SIG_IGN) {
    gDispositions.ignored |= bit;
  } else if (handler != SIG_DFL) {
    gDispositions.caught |= bit;
  }
}

// The hexadecimal mask behind "<name>:" on a line of `status`, bit s-1 for
// signal s, as the kernel prints it.
std::optional<std::uint64_t> statusMask(std::string_view status, std::string_view name) {
  std::size_t line = 0;
  while (line < status.size()) {
    std::size_t end = status.find('\n', line);
    if (end == std::string_view::npos) return std::nullopt;  // a line cut short
    const std::string_view text = status.substr(line, end - line);
    line = end + 1;
    if (text.size() <= name.size() || text.substr(0, name.size()) != name || text[name.size()] != ':') continue;
    std::size_t i = name.size() + 1;
    while (i < text.size() && (text[i] == '\t' || text[i] == ' ')) ++i;
    if (i == text.size() || text.size() - i > 16) return std::nullopt;
    std::uint64_t mask = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else {
        return std::nullopt;
      }
      mask = mask << 4 | digit;
    }
    return mask;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SignalDispositions> dispositionsFromStatus(std::string_view status) {
  const std::optional<std::uint64_t> ignored = statusMask(status, "SigIgn");
  const std::optional<std::uint64_t> caught = statusMask(status, "SigCgt");
  if (!ignored || !caught) return std::nullopt;
  return SignalDispositions{*ignored, *caught & ~*ignored};
}

namespace {

void readDispositions() {
  gDispositions = platform::systemDispositions();
  gRead = true;
}

}  // namespace

bool setDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A handler interrupts no call that the programs do not expect to be.
  if (handler != SIG_DFL && handler != SIG_IGN) action.sa_flags = SA_RESTART;
  if (::sigaction(signal, &action, nullptr) != 0) return false;
  if (gRead) record(signal, handler);
  return true;
}

const SignalDispositions& currentDispositions() {
  if (!gRead) readDispositions();
  return gDispositions;
}

}  // namespace vorn
