// How the frame reaches vornd: on ssh's standard input, or as words of the
// remote command text where that input must stay the command's own (a
// terminal, which would echo the frame, hold it until a newline and turn
// some of its bytes into signals).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "netstring/modes.h"

namespace vorn {

struct Transport {
  FrameMode mode;              // the frame's mode; frameCommand sets its settings flag
  bool inCommandText = false;  // the frame travels in the command text, ssh gets the client's input itself
};

// A terminal (-t) gets the terminal modes; a forwarded input that is a
// terminal keeps its streaming mode but the frame leaves ssh's input alone,
// so that ssh's prompts read the terminal alone and the command reads it
// only after the login. Everything else feeds the frame as before.
Transport chooseTransport(const CommandLine& line, bool inputIsTerminal);

// The words ssh gets behind the host: the remote vornd (the command line's
// --vornd, or without one the line that finds vornd, vornd_finder.h), then
// the frame's words when the frame goes in the command text.
std::vector<std::string> remoteCommand(std::string_view vorndPath, std::string_view frame, bool inCommandText);

// The remote command text's size, the words joined with single blanks as ssh
// joins them, and the refusal when it is over `limit`; nothing when it fits.
std::size_t commandTextBytes(const std::vector<std::string>& words);
std::optional<std::string> commandTextRefusal(std::size_t bytes, std::size_t limit);

}  // namespace vorn
