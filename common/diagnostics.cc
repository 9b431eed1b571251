#include "common/diagnostics.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>

#include "common/signals.h"

namespace vorn {
namespace {

// Where SIGPIPE is ignored (startup.h), a broken pipe on a
// descriptor of their own is only an error; a standard stream still ends the
// program by the signal, as if it had never been ignored.
[[noreturn]] void dieBySigpipe() {
  setDisposition(SIGPIPE, SIG_DFL);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

}  // namespace

int writeStandardStream(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) dieBySigpipe();
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void diagnose(std::string_view program, std::string_view text) {
  std::string line;
  line.reserve(program.size() + text.size() + 3);
  line.append(program).append(": ").append(text).push_back('\n');
  // A message that cannot be written has nowhere left to be reported.
  static_cast<void>(writeStandardStream(STDERR_FILENO, line));
}

}  // namespace vorn
