#include "cmd/vornd/run_frame.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmd/vornd/command_settings.h"
#include "cmd/vornd/take_guard.h"
#include "cmd/vornd/terminal.h"
#include "cmd/vornd/wait_or_hang_up.h"
#include "common/diagnostics.h"
#include "common/platform/pipes.h"
#include "common/quote.h"
#include "common/spawn.h"
#include "netstring/modes.h"
#include "netstring/packed_words.h"
#include "netstring/settings.h"

namespace vorn {
namespace {

constexpr std::string_view kProgram = "vornd";

FrameOutcome failed(std::string_view text) {
  diagnose(kProgram, text);
  return {1, false};
}

// The command's input where the frame says it is empty: a pipe whose write
// end is closed, so that its first read is the end of file.
Result<UniqueFd> emptyInput() {
  Result<platform::PipeEnds> ends = platform::openPipe();
  if (!ends) return ends.error();
  return std::move(ends->readEnd);
}

FrameOutcome runCommand(const std::vector<std::string>& argv, const CommandSettings& settings, FrameMode::Input input) {
  const bool inTerminal = input == FrameMode::Input::terminal;
  UniqueFd empty;
  if (input == FrameMode::Input::empty) {
    Result<UniqueFd> made = emptyInput();
    if (!made) return failed(made.error().text());
    empty = std::move(*made);
  } else if (input == FrameMode::Input::guarded) {
    if (std::optional<Error> refused = takeGuard(STDIN_FILENO)) return failed(refused->text());
  }
  // A group of its own, so that a hang-up reaches every process of the
  // command (a pipeline's members, a shell's children) and nothing else.
  // With a terminal that group is made its foreground before the program
  // starts, or the program's first read of it would stop it by SIGTTIN, and
  // the terminal's keys (Ctrl-C, Ctrl-Z, Ctrl-\) signal it alone.
  const int terminal = inTerminal ? controllingTerminalInput() : -1;
  const SpawnOptions options{
      .stdinFd = empty ? empty.get() : STDIN_FILENO, .ownProcessGroup = true, .foregroundOf = terminal};
  Result<StartedChild> child = startCommand(argv, settings, options);
  if (!child) {
    takeTerminalBack(terminal);
    return failed(child.error().text());
  }
  Result<CommandEnd> end = waitOrHangUp(std::move(*child));
  takeTerminalBack(terminal);
  if (!end) return failed(end.error().text());
  return {end->code, end->hungUp};
}

// Why a settings field is refused, for the daemon's line.
std::string settingsRefusal(const SettingsRead& read) {
  switch (read.fault) {
    case SettingsRead::none: break;
    case SettingsRead::malformed: return "the settings are no pairs of netstrings";
    case SettingsRead::unknownName: return "unknown setting " + quote(read.culprit);
    case SettingsRead::twoDirectories: return "a second directory " + quote(read.culprit);
    case SettingsRead::badDirectory: return "directory " + quote(read.culprit) + " holds a zero byte";
    case SettingsRead::badVariable:
      return "variable " + quote(read.culprit) + " is not NAME=VALUE with a name and no zero byte";
  }
  return {};
}

}  // namespace

FrameOutcome runFrame(std::string_view modeName, std::span<const std::string_view> fields, FrameInput input) {
  const std::optional<FrameMode> mode = parseFrameMode(modeName);
  if (!mode) {
    // Most often a newer client's mode that this daemon predates: the line
    // stays the one every vornd writes, and the docs give the remedy.
    return failed("unknown mode " + quote(modeName));
  }
  if (mode->input == FrameMode::Input::terminal && input != FrameInput::untouched) {
    // Its command would read whatever the daemon left of its own input.
    return failed("mode " + quote(modeName) +
                  " runs the command on the input as it is, so it must come in the arguments");
  }
  if ((mode->input == FrameMode::Input::empty || mode->input == FrameMode::Input::guarded) &&
      input != FrameInput::untouched) {
    // On the input it would stand where the guard stands.
    return failed("mode " + quote(modeName) + " comes in the arguments only, never on the input");
  }
  SettingsRead settings;
  if (mode->settings) {
    if (fields.empty()) {
      return failed("mode " + quote(modeName) + " with no settings");
    }
    settings = readSettings(fields.front());
    if (settings.fault != SettingsRead::none) {
      return failed(settingsRefusal(settings));
    }
    fields = fields.subspan(1);
  }
  if (mode->input == FrameMode::Input::followsFrame && input == FrameInput::readToEnd) {
    // The client's input would be whatever the daemon left of its own.
    return failed("mode " + quote(modeName) + " streams the input behind it, so it must be the input's first frame");
  }
  std::optional<std::vector<std::string_view>> packed;
  if (mode->packedWords) {
    // All of the words or none: a command cut short is another command.
    if (fields.size() == 1) packed = readPackedWords(fields.front());
    if (!packed) {
      return failed("mode " + quote(modeName) + " takes one field of words, netstrings from its start to its end");
    }
    fields = *packed;
  }
  if (fields.empty()) {
    // Named as the call that sent it, whichever way its frame travelled.
    const FrameMode::Input asked = mode->input == FrameMode::Input::empty     ? FrameMode::Input::readToEnd
                                   : mode->input == FrameMode::Input::guarded ? FrameMode::Input::followsFrame
                                                                              : mode->input;
    return failed(frameModeName({.start = mode->start, .input = asked}) + " mode with no args");
  }
  switch (mode->start) {
    case FrameMode::Start::exec:
      return runCommand(std::vector<std::string>(fields.begin(), fields.end()), settings.settings, mode->input);
    case FrameMode::Start::sh:
      // "--" ends the shell's options, so a text that begins with "-" or "+"
      // is still the command; $0 stays "sh", which is searched on the
      // command's PATH.
      return runCommand({"sh", "-c", "--", std::string(fields.front())}, settings.settings, mode->input);
  }
  return failed("unknown mode " + quote(modeName));
}

}  // namespace vorn
