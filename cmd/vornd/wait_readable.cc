/*
 * Blocks in poll without a time limit, and again after a signal interrupts it.
 */
#include "cmd/vornd/wait_readable.h"

#include <cerrno>
#include <poll.h>

namespace vorn {

bool waitReadable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  while (::poll(&watched, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace vorn
