// Feeding the frame into the standard input of a running child, while
// watching for the child's end.
#pragma once

#include <optional>
#include <string_view>
#include <sys/types.h>

#include "common/result.h"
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
  // A write failure other than a broken pipe; it matters only when the child
  // succeeded.
  std::optional<Error> feedFailure;
};

// Writes `bytes` into writeEnd until they are all written, the reader is gone
// (a broken pipe counts as a complete feed) or the child has ended, closes
// writeEnd and then reaps the child. Once the child has ended nothing more is
// written, so a process it left behind holding the read end cannot stall the
// caller. Fails only when the child's end cannot be waited for.
Result<FeedOutcome> feedUntilEnd(pid_t child, UniqueFd writeEnd, std::string_view bytes);

}  // namespace vorn
