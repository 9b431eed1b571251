#include "cmd/vornd/open_input.h"

#include <cerrno>
#include <fcntl.h>
#include <string>

namespace vorn {

Result<UniqueFd> openInput(const char* path, int inheritedFd) {
  // O_NONBLOCK only keeps the open itself from waiting for a FIFO's writer.
  UniqueFd opened(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (opened) {
    // The new descriptor is an open file description of its own, so this
    // leaves descriptor 0 as it is. Should it fail, reading copes anyway.
    const int flags = ::fcntl(opened.get(), F_GETFL);
    if (flags >= 0) ::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK);
    return opened;
  }
  const int openError = errno;
  UniqueFd duplicate(::fcntl(inheritedFd, F_DUPFD_CLOEXEC, 0));
  if (duplicate) return duplicate;
  return errnoError(std::string("open ") + path, openError);
}

}  // namespace vorn
