// Feeding the frame, and the client's own input behind it, into the standard
// input of a running child, while watching for the child's end.
#pragma once

#include <optional>
#include <string_view>
#include <sys/types.h>

#include "common/result.h"
#include "common/spawn.h"
#include "common/unique_fd.h"

namespace vorn {

// A pipe for one child's standard input. Both ends are close-on-exec; only the
// write end is non-blocking, so the child reads its end as an ordinary pipe.
struct FeedPipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

Result<FeedPipe> openFeedPipe();

struct FeedOutcome {
  int waitStatus = 0;
  // A failure other than a broken pipe; it matters only when the child
  // succeeded.
  std::optional<Error> feedFailure;
};

// Writes `bytes` into writeEnd and then, when `copyFd` is not -1, copies
// copyFd into it up to copyFd's end of file, until all is written, the reader
// is gone (a broken pipe counts as a complete feed) or the child has ended;
// then closes writeEnd and reaps the child. copyFd is only polled, never
// given other flags: it may be shared with a terminal or another process.
// Once the child has ended nothing more is written or read, so neither a
// process it left behind holding the read end nor an input that never ends
// can stall the caller. Fails only when the child's end cannot be waited for.
Result<FeedOutcome> feedUntilEnd(StartedChild child, UniqueFd writeEnd, std::string_view bytes, int copyFd = -1);

}  // namespace vorn
