// The names of the frame modes, the one place where the client's parser and
// writer and the daemon's runner take them from.
#pragma once

#include <string_view>

namespace vorn::modes {

// The command words are a program and its arguments.
inline constexpr std::string_view exec = "exec";
// The command words, joined with blanks, are one text for "sh -c".
inline constexpr std::string_view sh = "sh";
// As exec and sh, and the client's standard input follows the frame on the
// wire: the command reads it from where the frame ends.
inline constexpr std::string_view execStdin = "exec-stdin";
inline constexpr std::string_view shStdin = "sh-stdin";

// Any of the modes above with this suffix ("exec+settings", "sh-stdin+settings"):
// the frame's first field holds the command's settings (settings.h), its
// other fields are those of the plain mode. A daemon that knows no settings
// knows no such name either, so it refuses the whole frame, and never runs
// the command without its directory or its environment.
inline constexpr std::string_view settingsSuffix = "+settings";

// A mode name split into the plain mode and whether settings come first.
struct ModeName {
  std::string_view plain;
  bool settings = false;
};
constexpr ModeName splitMode(std::string_view mode) {
  if (mode.ends_with(settingsSuffix)) return {mode.substr(0, mode.size() - settingsSuffix.size()), true};
  return {mode, false};
}
// As exec and sh, for a call with a terminal: the command runs in the
// terminal's foreground, on the daemon's input as it is. Such a frame comes in
// the daemon's arguments, never on its input, which is the terminal.
inline constexpr std::string_view execTerminal = "exec-tty";
inline constexpr std::string_view shTerminal = "sh-tty";

constexpr bool usesTerminal(std::string_view mode) { return mode == execTerminal || mode == shTerminal; }

// A mode whose frame the client's input follows.
constexpr bool streamsInput(std::string_view mode) {
  const std::string_view plain = splitMode(mode).plain;
  return plain == execStdin || plain == shStdin;
}

}  // namespace vorn::modes
