// Reading the daemon's input: the whole of it, or, for a frame that the
// client's input follows, exactly that frame.
#pragma once

#include <string_view>

#include "cmd/vornd/input_buffer.h"
#include "common/result.h"

namespace vorn {

struct Input {
  InputBuffer bytes;
  // The bytes are one frame, and the input's descriptor stands at the first
  // byte behind it: the command reads the rest itself.
  bool streams = false;
};

// Reads fd up to the first mode, in reads no longer than what a frame must
// still hold. A streaming mode's frame is taken to its terminator and not one
// byte further: from a pipe, a socket or a file by looking at the waiting
// bytes first and taking only the frame's, from anything else in exact reads
// (about one read per netstring). For any other mode the bytes taken so far
// are the front of the whole input, which is read to its end. Input that
// forms no frame is left where it stopped: the reader of the bytes finds no
// frame in them. A socket of messages (SOCK_SEQPACKET, SOCK_DGRAM) is
// refused: its reads drop what a message holds beyond them.
Result<Input> readInput(int fd, std::string_view name);

}  // namespace vorn
