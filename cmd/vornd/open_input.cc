#include "cmd/vornd/open_input.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace vorn {

Result<UniqueFd> openInput(const char* path, int inheritedFd) {
  // A new open of a regular file would start at its offset 0 again: the
  // command would read the frame once more, and not begin behind it.
  struct stat st {};
  const bool regular = ::fstat(inheritedFd, &st) == 0 && S_ISREG(st.st_mode);
  int openError = 0;
  if (!regular) {
    // O_NONBLOCK only keeps the open itself from waiting for a FIFO's
    // writer; O_NOCTTY keeps a terminal from becoming the daemon's
    // controlling one when it leads a session without one.
    UniqueFd opened(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (opened) {
      // The new descriptor is an open file description of its own, so this
      // leaves descriptor 0 as it is. Should it fail, reading copes anyway.
      const int flags = ::fcntl(opened.get(), F_GETFL);
      if (flags >= 0) ::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK);
      return opened;
    }
    openError = errno;
  }
  UniqueFd duplicate(::fcntl(inheritedFd, F_DUPFD_CLOEXEC, 0));
  if (duplicate) return duplicate;
  return errnoError(std::string("open ") + path, regular ? errno : openError);
}

}  // namespace vorn
