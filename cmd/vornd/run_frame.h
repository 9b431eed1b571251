#pragma once

#include <span>
#include <string_view>

namespace vorn {

// Where the daemon's descriptor 0 stands when a frame runs.
enum class FrameInput {
  readToEnd,     // the daemon read all of the input: no frame may stream
  followsFrame,  // right behind this frame, the input's first and only one
  untouched,     // the frame came in the arguments: the input is all the command's
};

struct FrameOutcome {
  // The command's exit code, -1 when a signal ended it, or 1 after a line
  // for a failure of the daemon's own (unknown mode, no fields, a streaming
  // mode whose input has been read already, a terminal, empty or guarded
  // mode whose frame came on the input, a guard that is not the one vorn
  // writes, a words field that is not whole, a command that cannot be
  // started).
  int status = 0;
  // The connection went away while the command ran: nobody is left to see
  // what a later frame would do.
  bool hungUp = false;
};

// Runs one frame's command with the daemon's standard streams and waits for
// it. In a terminal mode the command leads a process group that is the
// foreground of the daemon's terminal until it ends, when there is one.
FrameOutcome runFrame(std::string_view modeName, std::span<const std::string_view> fields,
                      FrameInput input = FrameInput::readToEnd);

}  // namespace vorn
