// How the frame reaches vornd: as words of the remote command text, where
// vornd reads it the moment it starts, or on ssh's standard input, which
// reaches the host only once the command runs (an ssh session's input window
// opens then), one round trip later.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "netstring/modes.h"

namespace vorn {

struct Transport {
  FrameMode mode;  // the frame's mode; frameCommand sets its settings and words flags
  // The frame travels in the command text. Without `guarded`, ssh gets the
  // client's own input and reads it itself (a terminal).
  bool inCommandText = false;
  // ssh's input is a pipe of vorn's that holds the guard (guard.h), then with
  // -I the client's input: a vornd that reads frames on its input alone says
  // why it cannot run the call, and runs nothing.
  bool guarded = false;

  bool operator==(const Transport&) const = default;
};

// The size of the remote command text that a frame in `mode` makes, in bytes.
using TextBytesWith = std::function<std::size_t(FrameMode mode)>;

// The one choice of the transport:
// - with -t, the frame goes in the command text (the terminal is the
//   command's), and so it does with -I from a terminal (ssh reads its prompts
//   there alone, and the command reads it only after the login);
// - otherwise in the command text, guarded, whenever that text fits
//   --command-limit and the frame holds no value of vorn's own environment
//   (--env NAME), which must stay off every process list;
// - else on ssh's input, and vornd waits one round trip for it.
// `textBytesWith` is asked only where the text might be chosen.
Transport chooseTransport(const CommandLine& line, bool inputIsTerminal, const TextBytesWith& textBytesWith);

// The words ssh gets behind the host: the remote vornd (the command line's
// --vornd, or without one the line that finds vornd, vornd_finder.h), then
// the frame's words when the frame goes in the command text.
std::vector<std::string> remoteCommand(std::string_view vorndPath, std::string_view frame, bool inCommandText);

// The remote command text's size, the words joined with single blanks as ssh
// joins them, and the refusal when it is over `limit`; nothing when it fits.
std::size_t commandTextBytes(const std::vector<std::string>& words);
std::optional<std::string> commandTextRefusal(std::size_t bytes, std::size_t limit);

// commandTextBytes(remoteCommand(vorndPath, frame, true)) for a frame of
// `frameBytes` bytes, without encoding it.
std::size_t commandTextBytesWith(std::string_view vorndPath, std::size_t frameBytes);

}  // namespace vorn
