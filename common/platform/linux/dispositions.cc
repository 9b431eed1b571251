// Linux: the kernel's summary in /proc/self/status, through raw calls so
// that no C library state is touched; else each signal by rt_sigaction.
#include "common/platform/dispositions.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/kernel_signals.h"

namespace vorn::platform {
namespace {

// Three system calls instead of 64.
std::optional<SignalDispositions> readStatus() {
  const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (fd < 0) return std::nullopt;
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
  return read;
}

}  // namespace

SignalDispositions systemDispositions() {
  if (std::optional<SignalDispositions> read = readStatus()) return *read;
  // Where the summary is not found, each signal is asked for instead.
  SignalDispositions asked;
  for (int s = 1; s <= kernel::kLastSignal; ++s) {
    kernel::Sigaction current{};
    if (kernel::getAction(s, current) != 0) continue;
    if (current.words[0] == kernel::kIgnoreAction.words[0]) {
      asked.ignored |= kernel::bit(s);
    } else if (current.words[0] != kernel::kDefaultAction.words[0]) {
      asked.caught |= kernel::bit(s);
    }
  }
  return asked;
}

}  // namespace vorn::platform
