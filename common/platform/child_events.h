// The backend's means of hearing of a child: its end, in the same poll as
// other descriptors (common/child_watch.h), and the process's SIGCHLD, for
// the stops of a command's leader (cmd/vornd/leader_stops.h).
#pragma once

#include <sys/types.h>

#include "common/unique_fd.h"

namespace vorn::platform {

struct ChildEnd {
  UniqueFd owned;  // the descriptor, when it is this watch's own
  int fd = -1;     // readable once the child has ended, or may have; -1: none
  // Readable means ended (a pidfd, a kqueue's EVFILT_PROC); otherwise it
  // means that some child has changed state, and the child is looked at.
  bool certain = false;
  int seen = -1;  // the count of SIGCHLDs at the last look (childSignalSince)
};

// How the end of `pid`, the caller's child, is heard of; `pidFd` is the
// launch's pidfd, when it gave one.
ChildEnd watchChildEnd(pid_t pid, UniqueFd pidFd);

// For a watch that is not certain: whether a SIGCHLD has come since its last
// look (the first call answers yes), taking what its descriptor holds.
bool childSignalSince(ChildEnd& end);

// One descriptor, for the process's whole run, readable once a SIGCHLD may
// have come; -1 where none can be had (a seccomp filter that refuses
// signalfd).
int childSignalDescriptor();

// Takes what childSignalDescriptor() holds, so that it waits for the next.
void takeChildSignals(int fd);

}  // namespace vorn::platform
