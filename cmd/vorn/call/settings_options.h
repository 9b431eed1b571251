// The command's settings from the client's --env and --cd words. Pure code:
// vorn's own environment is asked through the function it is given.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "netstring/settings.h"

namespace vorn {

// The settings with the storage their views point into.
struct OwnedSettings {
  std::vector<std::string> environment;  // "NAME=VALUE", in the order given
  std::optional<std::string> directory;

  CommandSettings view() const;
};

// Each --env word is NAME=VALUE, split at its first "=", or NAME alone, whose
// value `ownVariable` gives (null: unset). A refusal is the text of the
// client's line: an empty NAME, an unset one. A zero byte cannot come from
// an argument vector, so no word is checked for one.
using LookUpVariable = std::function<const char*(const std::string& name)>;
std::variant<OwnedSettings, std::string> settingsOf(const CommandLine& line, const LookUpVariable& ownVariable);

// Where the frame travels in the remote command text, every word of it is in
// the arguments of the local ssh and of the remote shell and vornd, which any
// user of either host can read. A value taken from vorn's own environment
// (--env NAME) is kept from there: yields the refusal for the first such
// word, nothing when there is none or the frame goes on ssh's input. Every
// --no-vornd call travels in the command text.
std::optional<std::string> ownValueRefusal(const CommandLine& line, bool inCommandText);

}  // namespace vorn
