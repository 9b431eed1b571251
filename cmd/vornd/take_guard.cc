#include "cmd/vornd/take_guard.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>

#include "cmd/vornd/wait_readable.h"
#include "netstring/guard.h"

namespace vorn {

std::optional<Error> takeGuard(int fd) {
  char got[kGuard.size()];
  std::size_t done = 0;
  while (done < kGuard.size()) {
    // Descriptor 0 itself: its flags are the ssh server's too, so a
    // non-blocking one is waited on rather than changed.
    const ssize_t n = ::read(fd, got + done, kGuard.size() - done);
    if (n > 0) {
      const std::string_view part(got + done, static_cast<std::size_t>(n));
      if (part != kGuard.substr(done, part.size())) {
        return textError("the input does not begin with the guard that vorn sends in front of it");
      }
      done += part.size();
    } else if (n == 0) {
      return textError("the input ended inside the guard that vorn sends in front of it");
    } else if (errno == EAGAIN) {
      if (!waitReadable(fd)) return errnoError("read stdin", errno);
    } else if (errno != EINTR) {
      return errnoError("read stdin", errno);
    }
  }
  return std::nullopt;
}

}  // namespace vorn
