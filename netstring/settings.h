// The settings of a command that a frame may carry in front of its words: the
// working directory and variables on top of the daemon's environment. They
// travel as the frame's first field (modes.h), which holds netstrings in
// pairs, a setting's name and its value:
//   "cd"   the directory, any bytes but a zero byte (relative to the login directory)
//   "env"  NAME=VALUE: NAME non-empty and without "=", neither with a zero byte
// Inside the field an empty netstring is a value like any other, so an empty
// value needs no escape. Pure code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct CommandSettings {
  std::optional<std::string_view> directory;
  // "NAME=VALUE" entries in order; of two with the same NAME the later wins.
  std::vector<std::string_view> environment;

  bool empty() const { return !directory && environment.empty(); }
  bool operator==(const CommandSettings&) const = default;
};

// The settings field of settings that are not empty.
std::string settingsField(const CommandSettings& settings);

// Whether an "env" value is a variable the command can get.
bool isVariable(std::string_view entry);

struct SettingsRead {
  enum Fault {
    none,
    malformed,       // no whole netstrings, or a name without its value
    unknownName,     // `culprit` is the name
    twoDirectories,  // `culprit` is the second one
    badDirectory,    // a zero byte in `culprit`
    badVariable,     // `culprit` is the value of an "env"
  } fault = none;
  std::string_view culprit;
  CommandSettings settings;  // views into the field
};

// Reads a settings field, all of it: an unknown setting is refused, not
// skipped, since the command would run without it.
SettingsRead readSettings(std::string_view field);

}  // namespace vorn
