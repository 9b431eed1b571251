/*
 * Copies the --env and --cd words into strings of their own, which view() then points into, and
 * separately refuses looked-up values where they would show in the remote command text.
 */
#include "cmd/vorn/call/settings_options.h"

#include "common/quote.h"

namespace vorn {

// The result must not outlive this object or a change to its strings.
CommandSettings OwnedSettings::view() const {
  CommandSettings settings;
  if (directory) settings.directory = *directory;
  settings.environment.assign(environment.begin(), environment.end());
  return settings;
}

std::variant<OwnedSettings, std::string> settingsOf(const CommandLine& line, const LookUpVariable& ownVariable) {
  OwnedSettings settings;
  if (line.directory) settings.directory.emplace(*line.directory);
  for (std::string_view word : line.environment) {
    const std::size_t equals = word.find('=');
    // "=x" finds its "=" at 0; an empty word finds none, so it needs its own test.
    if (equals == 0 || word.empty()) return "--env " + quote(word) + ": the variable's name is empty";
    if (equals != std::string_view::npos) {
      // The word goes on whole: "A=b=c" sets A to "b=c", and "A=" gives an empty value without a
      // lookup.
      settings.environment.emplace_back(word);
      continue;
    }
    const std::string name(word);
    const char* value = ownVariable(name);
    if (value == nullptr) return "--env " + quote(word) + ": " + quote(word) + " is not set in vorn's environment";
    settings.environment.push_back(name + "=" + value);
  }
  return settings;
}

std::optional<std::string> ownValueRefusal(const CommandLine& line, bool inCommandText) {
  if (!inCommandText) return std::nullopt;
  for (std::string_view word : line.environment) {
    // A value typed as NAME=VALUE already stands in vorn's own arguments, so only a bare NAME is
    // refused.
    if (word.empty() || word.find('=') != std::string_view::npos) continue;
    if (line.noVornd) {
      return "--env " + quote(word) +
             ": with --no-vornd the words travel in the remote command text, where ps shows them on both hosts; to "
             "keep the value off every command line, call a vornd and send it with -I from a pipe or a file";
    }
    return "--env " + quote(word) +
           ": with -t, or -I from a terminal, the frame travels in the remote command text, where ps shows it on both "
           "hosts; to keep the value off every command line, send it with -I from a pipe or a file";
  }
  return std::nullopt;
}

}  // namespace vorn
