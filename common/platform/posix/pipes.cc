// POSIX: pipe and fcntl; no moves without a copy, so the callers read and
// write.
#include "common/platform/pipes.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vorn::platform {

const bool kZeroCopyPipes = false;

namespace {

// The programs start no thread, so no fork comes between pipe and fcntl.
bool setFlags(int fd, bool nonBlocking) {
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return false;
  if (!nonBlocking) return true;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

Result<PipeEnds> openPipe(bool nonBlocking) {
  int fds[2];
  if (::pipe(fds) != 0) return errnoError("pipe", errno);
  PipeEnds ends{UniqueFd(fds[0]), UniqueFd(fds[1])};
  if (!setFlags(fds[0], nonBlocking) || !setFlags(fds[1], nonBlocking)) return errnoError("fcntl", errno);
  return ends;
}

ssize_t moveIntoPipe(int, int, std::size_t) {
  errno = ENOSYS;
  return -1;
}

ssize_t copyPipeInto(int, int, std::size_t) {
  errno = ENOSYS;
  return -1;
}

}  // namespace vorn::platform
