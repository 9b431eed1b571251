// Looking at the bytes waiting on the daemon's input without taking them, so
// that a streaming frame costs a few system calls instead of one read per
// netstring, and the bytes behind it stay for the command.
#pragma once

#include <cstddef>
#include <optional>
#include <sys/stat.h>

#include "common/result.h"
#include "common/unique_fd.h"

namespace vorn {

class InputPeek {
 public:
  // For a pipe (through tee(2) into a pipe of its own), a stream socket
  // (MSG_PEEK) or a regular file (a read, handed back with lseek); nothing
  // for a terminal or another device, which is read exactly instead.
  // `st` is fd's fstat.
  static std::optional<InputPeek> forInput(int fd, const struct stat& st);

  // Copies up to `most` of the bytes waiting on fd into `into`, waiting for
  // some if there are none, and leaves them on fd. 0 at end of file.
  Result<std::size_t> peek(char* into, std::size_t most);

  // Takes the first `count` of the `peeked` bytes that the last peek copied
  // from fd (into `into`, where they are already); the rest stay on fd.
  Result<std::size_t> take(char* into, std::size_t count, std::size_t peeked);

 private:
  enum class Kind { pipe, socket, file };
  InputPeek(int fd, Kind kind, UniqueFd scratchRead, UniqueFd scratchWrite)
      : fd_(fd), kind_(kind), scratchRead_(std::move(scratchRead)), scratchWrite_(std::move(scratchWrite)) {}

  int fd_;
  Kind kind_;
  // The pipe that tee(2) copies a pipe's waiting bytes into.
  UniqueFd scratchRead_, scratchWrite_;
};

}  // namespace vorn
