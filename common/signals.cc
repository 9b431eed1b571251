#include "common/signals.h"

#include <csignal>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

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

// Three system calls instead of 64: the kernel's summary of this process's
// dispositions. Raw calls, as everything else here, so that no C library
// state is touched.
bool readStatus() {
  const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (fd < 0) return false;
  char buffer[8192];
  std::size_t size = 0;
  std::optional<SignalDispositions> read;
  // Both lines stand in the file's front: once they are whole, the read
  // that would meet the end of the file is saved.
  while (!read && size < sizeof buffer) {
    const long n = ::syscall(SYS_read, fd, buffer + size, sizeof buffer - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
    read = dispositionsFromStatus({buffer, size});
  }
  ::syscall(SYS_close, fd);
  // Where they are not found, each signal is asked for instead.
  if (!read) return false;
  gDispositions = *read;
  return true;
}

void readDispositions() {
  if (!readStatus()) {
    gDispositions = {};
    for (int s = 1; s <= kernel::kLastSignal; ++s) {
      kernel::Sigaction current{};
      if (kernel::getAction(s, current) == 0) record(s, current.words[0]);
    }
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
