// A frame's mode: the frame's first netstring, read once into one small
// value that the client's writer, the daemon's reader and its runner all
// take their decisions from. Its name on the wire is spelled here alone, in
// parts, one for each decision: the start, then the input's suffix, then the
// settings', then the words' ("exec", "sh-stdin", "exec-tty+settings",
// "exec-null+settings+words"). Pure code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

namespace modes {

// The starts, which are also the names of the plain modes; the client's
// command line holds one of these two.
inline constexpr std::string_view exec = "exec";
inline constexpr std::string_view sh = "sh";
inline constexpr std::string_view followsFrameSuffix = "-stdin";
inline constexpr std::string_view terminalSuffix = "-tty";
inline constexpr std::string_view emptyInputSuffix = "-null";
inline constexpr std::string_view guardedSuffix = "-guarded";
inline constexpr std::string_view settingsSuffix = "+settings";
inline constexpr std::string_view packedWordsSuffix = "+words";

}  // namespace modes

struct FrameMode {
  // How the command starts.
  enum class Start : std::uint8_t {
    exec,  // the fields are a program and its arguments
    sh,    // one field, the words joined with blanks: a text for "sh -c"
  };
  // Where the command's input comes from.
  enum class Input : std::uint8_t {
    // The daemon's input as the daemon leaves it: read to its end when the
    // frame came on it, untouched when the frame came in the arguments.
    readToEnd,
    // The client's input, right behind the frame on the wire: the command
    // reads it from where the frame ends.
    followsFrame,
    // The terminal, in whose foreground the command runs, on the daemon's
    // input as it is. Such a frame comes in the daemon's arguments, never on
    // its input, which is the terminal.
    terminal,
    // An empty input (end of file at once); the daemon's own holds only the
    // guard (guard.h) and is never read. Such a frame comes in the daemon's
    // arguments: a daemon that reads frames on its input alone reads the
    // guard instead, and one that predates this mode refuses it.
    empty,
    // The guard, then the client's input: the daemon takes exactly the
    // guard's bytes off its input and checks them, and the command reads the
    // rest. Such a frame comes in the daemon's arguments too.
    guarded,
  };

  Start start = Start::exec;
  Input input = Input::readToEnd;
  // The frame's first field holds the command's settings (settings.h), its
  // other fields are those of the mode without them. A daemon that knows no
  // settings knows no such name either, so it refuses the whole frame, and
  // never runs the command without its directory or its environment.
  bool settings = false;
  // Exec only: the words travel as one field (packed_words.h), so that an
  // empty word arrives as a word and not as the frame's end. A daemon that
  // does not know the name refuses the whole frame, and never runs a command
  // cut short at the empty word. A frame without an empty word never has it.
  bool packedWords = false;

  constexpr bool operator==(const FrameMode&) const = default;
};

// The mode named by a frame's first netstring, matched on its exact bytes;
// nothing for a name of no mode.
constexpr std::optional<FrameMode> parseFrameMode(std::string_view name) {
  FrameMode mode;
  if (name.ends_with(modes::packedWordsSuffix)) {
    mode.packedWords = true;
    name.remove_suffix(modes::packedWordsSuffix.size());
  }
  if (name.ends_with(modes::settingsSuffix)) {
    mode.settings = true;
    name.remove_suffix(modes::settingsSuffix.size());
  }
  if (name.ends_with(modes::followsFrameSuffix)) {
    mode.input = FrameMode::Input::followsFrame;
    name.remove_suffix(modes::followsFrameSuffix.size());
  } else if (name.ends_with(modes::terminalSuffix)) {
    mode.input = FrameMode::Input::terminal;
    name.remove_suffix(modes::terminalSuffix.size());
  } else if (name.ends_with(modes::emptyInputSuffix)) {
    mode.input = FrameMode::Input::empty;
    name.remove_suffix(modes::emptyInputSuffix.size());
  } else if (name.ends_with(modes::guardedSuffix)) {
    mode.input = FrameMode::Input::guarded;
    name.remove_suffix(modes::guardedSuffix.size());
  }
  if (name == modes::exec) {
    mode.start = FrameMode::Start::exec;
  } else if (name == modes::sh && !mode.packedWords) {
    // sh joins its words into one text: it has no words to pack.
    mode.start = FrameMode::Start::sh;
  } else {
    return std::nullopt;
  }
  return mode;
}

// The name of `mode` on the wire, the one that parseFrameMode reads back to it.
inline std::string frameModeName(FrameMode mode) {
  std::string name(mode.start == FrameMode::Start::sh ? modes::sh : modes::exec);
  if (mode.input == FrameMode::Input::followsFrame) name.append(modes::followsFrameSuffix);
  if (mode.input == FrameMode::Input::terminal) name.append(modes::terminalSuffix);
  if (mode.input == FrameMode::Input::empty) name.append(modes::emptyInputSuffix);
  if (mode.input == FrameMode::Input::guarded) name.append(modes::guardedSuffix);
  if (mode.settings) name.append(modes::settingsSuffix);
  if (mode.packedWords && mode.start == FrameMode::Start::exec) name.append(modes::packedWordsSuffix);
  return name;
}

}  // namespace vorn
