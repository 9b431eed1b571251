#include "cmd/vornd/input_peek.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd/vornd/wait_readable.h"
#include "common/platform/pipes.h"

namespace vorn {
namespace {

constexpr const char* kName = "read /dev/stdin";

bool isStreamSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Reads exactly `count` bytes that are known to be waiting.
Result<std::size_t> readExactly(int fd, char* into, std::size_t count, bool socket) {
  std::size_t done = 0;
  while (done < count) {
    // MSG_DONTWAIT makes an empty socket fail with EAGAIN, so that waiting goes through
    // waitReadable.
    const ssize_t n =
        socket ? ::recv(fd, into + done, count - done, MSG_DONTWAIT) : ::read(fd, into + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return textError(std::string(kName) + ": the input ended inside bytes it had shown");
    } else if (errno == EAGAIN) {
      if (!waitReadable(fd)) return errnoError(kName, errno);
    } else if (errno != EINTR) {
      return errnoError(kName, errno);
    }
  }
  return done;
}

}  // namespace

std::optional<InputPeek> InputPeek::forInput(int fd, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return InputPeek(fd, Kind::file, {}, {});
  if (S_ISSOCK(st.st_mode) && isStreamSocket(fd)) return InputPeek(fd, Kind::socket, {}, {});
  // Without tee(2) a pipe is read exactly, as a terminal is.
  if (!S_ISFIFO(st.st_mode) || !platform::kZeroCopyPipes) return std::nullopt;
  Result<platform::PipeEnds> scratch = platform::openPipe(true);
  if (!scratch) return std::nullopt;
  return InputPeek(fd, Kind::pipe, std::move(scratch->readEnd), std::move(scratch->writeEnd));
}

Result<std::size_t> InputPeek::peek(char* into, std::size_t most) {
  while (true) {
    ssize_t n = 0;
    switch (kind_) {
      case Kind::file: n = ::read(fd_, into, most); break;
      case Kind::socket: n = ::recv(fd_, into, most, MSG_PEEK | MSG_DONTWAIT); break;
      case Kind::pipe:
        // The scratch pipe is empty between peeks, so what tee copies is
        // what the input holds from its first unread byte on.
        n = platform::copyPipeInto(fd_, scratchWrite_.get(), most);
        if (n > 0) return readExactly(scratchRead_.get(), into, static_cast<std::size_t>(n), false);
        break;
    }
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN && waitReadable(fd_)) continue;
    return errnoError(kName, errno);
  }
}

Result<std::size_t> InputPeek::take(char* into, std::size_t count, std::size_t peeked) {
  // With 100 bytes peeked and 30 taken, the offset goes back by 70; with all 100 taken it stays.
  if (kind_ == Kind::file) {
    // The descriptor's offset is shared with the command's descriptor 0.
    if (count < peeked && ::lseek(fd_, -static_cast<off_t>(peeked - count), SEEK_CUR) < 0) {
      return errnoError("lseek /dev/stdin", errno);
    }
    return count;
  }
  // Reads the same bytes again, over the copy that the peek left; a count of 0 reads nothing.
  return readExactly(fd_, into, count, kind_ == Kind::socket);
}

}  // namespace vorn
