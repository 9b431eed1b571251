// The guard that the client writes on the input of a call whose command gets
// an empty one (modes.h, empty): the daemon never reads it before the
// command runs, and it may arrive after the command's end, when the daemon
// is about to end too.
//
// Some ssh servers (tinysshd) end the connection when input reaches them for
// a command they cannot hand it to: a write to a pipe with no reader left
// fails, or the command has been reaped, and the server dies, often before
// it sends the exit status. So at its end the daemon takes what of the guard
// is there without waiting, and when some of it is still to come it leaves a
// reader behind that takes exactly the rest and ends. The reader holds the
// output streams as well: such a server reaps the command only once the
// output has ended, so the guard finds its reader. A server that feeds no
// input after the command's end (OpenSSH, Dropbear) closes the input then,
// and the reader ends at once; the daemon itself ends at once with the
// status in every case.
#pragma once

#include <cstddef>

namespace vorn {

// Takes off fd what of the guard's last `owed` bytes is readable now, never
// a byte beyond them and never waiting: how many are still to come, 0 once
// all are taken, or when the input has ended, failed or cannot tell how much
// it holds.
std::size_t takeReadyGuard(int fd, std::size_t owed);

// At the daemon's end, when a frame with an empty input ran from the
// arguments: takes the guard off descriptor 0, a pipe or a socket that the
// server feeds, or leaves the rest of it to a child process of its own
// session that holds the standard descriptors alone, reads at most those
// bytes and ends with them, at the input's end or on an error. Nothing for
// any other kind of input (a file, a terminal, /dev/null), which no server
// feeds late.
void settleLateGuard();

}  // namespace vorn
