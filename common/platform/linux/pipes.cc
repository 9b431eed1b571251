// Linux: pipe2, and splice and tee for moves without a copy.
#include "common/platform/pipes.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vorn::platform {

// Thin wrappers over three system calls: openPipe turns a failure into a Result, while the two
// moves return -1 and leave errno set.
const bool kZeroCopyPipes = true;

Result<PipeEnds> openPipe(bool nonBlocking) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)) != 0) return errnoError("pipe2", errno);
  return PipeEnds{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

ssize_t moveIntoPipe(int from, int pipe, std::size_t most) {
  // Null offsets: a file is read from its own position, which moves on.
  return ::splice(from, nullptr, pipe, nullptr, most, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
}

ssize_t copyPipeInto(int from, int pipe, std::size_t most) { return ::tee(from, pipe, most, SPLICE_F_NONBLOCK); }

}  // namespace vorn::platform
