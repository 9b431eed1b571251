// Opening the daemon's input, whatever kind of descriptor the ssh server
// hands over as standard input.
#pragma once

#include "common/result.h"
#include "common/unique_fd.h"

namespace vorn {

// Opens `path` (the daemon's "/dev/stdin") anew, read-only, close-on-exec and
// never as a controlling terminal. The open does not wait: a FIFO whose writer
// has gone reads end of file at once instead of blocking the open. Where the
// path cannot be opened (a pipe owned by another user, a socket, no /proc),
// and always for a regular file, whose offset must stay shared with
// `inheritedFd`, yields a close-on-exec duplicate of `inheritedFd` instead,
// whose flags belong to the server as well and are left as they are. Fails
// with the open's error only when both fail.
Result<UniqueFd> openInput(const char* path, int inheritedFd);

}  // namespace vorn
