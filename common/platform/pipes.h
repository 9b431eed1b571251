// Pipes, and the moves between them that Linux makes without a copy.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "common/result.h"
#include "common/unique_fd.h"

namespace vorn::platform {

struct PipeEnds {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// A pipe whose two ends are close-on-exec, and non-blocking too when
// `nonBlocking`.
Result<PipeEnds> openPipe(bool nonBlocking = false);

// Whether the two calls below exist: splice(2) and tee(2). Where they do not,
// they fail with ENOSYS and the callers read and write instead.
extern const bool kZeroCopyPipes;

// Moves up to `most` bytes from `from` (a pipe, a file or a socket) into
// `pipe` without blocking on the pipe: splice(2) with SPLICE_F_MOVE.
ssize_t moveIntoPipe(int from, int pipe, std::size_t most);

// Copies up to `most` of the bytes waiting in the pipe `from` into `pipe`,
// leaving them in `from`: tee(2), non-blocking.
ssize_t copyPipeInto(int from, int pipe, std::size_t most);

}  // namespace vorn::platform
