#include "cmd/vornd/run_frame.h"

#include <string>
#include <vector>

#include "cmd/vornd/terminal.h"
#include "cmd/vornd/wait_or_hang_up.h"
#include "common/diagnostics.h"
#include "common/quote.h"
#include "common/spawn.h"
#include "netstring/modes.h"

namespace vorn {
namespace {

constexpr std::string_view kProgram = "vornd";

int runCommand(const std::vector<std::string>& argv, bool inTerminal) {
  // A group of its own, so that a hang-up reaches every process of the
  // command (a pipeline's members, a shell's children) and nothing else.
  // With a terminal that group is made its foreground before the program
  // starts, or the program's first read of it would stop it by SIGTTIN, and
  // the terminal's keys (Ctrl-C, Ctrl-Z, Ctrl-\) signal it alone.
  const int terminal = inTerminal ? controllingTerminalInput() : -1;
  Result<pid_t> child = startProgram(argv, {.ownProcessGroup = true, .foregroundOf = terminal});
  if (!child) {
    takeTerminalBack(terminal);
    diagnose(kProgram, child.error().text());
    return 1;
  }
  Result<int> code = waitOrHangUp(*child);
  takeTerminalBack(terminal);
  if (!code) {
    diagnose(kProgram, code.error().text());
    return 1;
  }
  return *code;
}

}  // namespace

int runFrame(std::string_view mode, std::span<const std::string_view> fields, FrameInput input) {
  if (modes::usesTerminal(mode) && input != FrameInput::untouched) {
    // Its command would read whatever the daemon left of its own input.
    diagnose(kProgram, "mode " + quote(mode) + " runs the command on the input as it is, so it must come in the arguments");
    return 1;
  }
  if (modes::streamsInput(mode) && input == FrameInput::readToEnd) {
    // The client's input would be whatever the daemon left of its own.
    diagnose(kProgram, "mode " + quote(mode) + " streams the input behind it, so it must be the input's first frame");
    return 1;
  }
  const bool exec = mode == modes::exec || mode == modes::execStdin || mode == modes::execTerminal;
  const bool inTerminal = modes::usesTerminal(mode);
  if (exec || mode == modes::sh || mode == modes::shStdin || mode == modes::shTerminal) {
    if (fields.empty()) {
      diagnose(kProgram, std::string(mode) + " mode with no args");
      return 1;
    }
    if (exec) return runCommand(std::vector<std::string>(fields.begin(), fields.end()), inTerminal);
    // "--" ends the shell's options, so a text that begins with "-" or "+" is
    // still the command; $0 stays "sh".
    return runCommand({"sh", "-c", "--", std::string(fields.front())}, inTerminal);
  }
  diagnose(kProgram, "unknown mode " + quote(mode));
  return 1;
}

}  // namespace vorn
