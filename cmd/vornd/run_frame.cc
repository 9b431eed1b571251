#include "cmd/vornd/run_frame.h"

#include <optional>
#include <string>
#include <vector>

#include "cmd/vornd/command_settings.h"
#include "cmd/vornd/terminal.h"
#include "cmd/vornd/wait_or_hang_up.h"
#include "common/diagnostics.h"
#include "common/quote.h"
#include "common/spawn.h"
#include "netstring/modes.h"
#include "netstring/settings.h"

namespace vorn {
namespace {

constexpr std::string_view kProgram = "vornd";

FrameOutcome failed(std::string_view text) {
  diagnose(kProgram, text);
  return {1, false};
}

FrameOutcome runCommand(const std::vector<std::string>& argv, const CommandSettings& settings, bool inTerminal) {
  // A group of its own, so that a hang-up reaches every process of the
  // command (a pipeline's members, a shell's children) and nothing else.
  // With a terminal that group is made its foreground before the program
  // starts, or the program's first read of it would stop it by SIGTTIN, and
  // the terminal's keys (Ctrl-C, Ctrl-Z, Ctrl-\) signal it alone.
  const int terminal = inTerminal ? controllingTerminalInput() : -1;
  const SpawnOptions options{.ownProcessGroup = true, .foregroundOf = terminal};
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
  if (fields.empty()) {
    return failed(frameModeName({.start = mode->start, .input = mode->input}) + " mode with no args");
  }
  const bool inTerminal = mode->input == FrameMode::Input::terminal;
  switch (mode->start) {
    case FrameMode::Start::exec:
      return runCommand(std::vector<std::string>(fields.begin(), fields.end()), settings.settings, inTerminal);
    case FrameMode::Start::sh:
      // "--" ends the shell's options, so a text that begins with "-" or "+"
      // is still the command; $0 stays "sh", which is searched on the
      // command's PATH.
      return runCommand({"sh", "-c", "--", std::string(fields.front())}, settings.settings, inTerminal);
  }
  return failed("unknown mode " + quote(modeName));
}

}  // namespace vorn
