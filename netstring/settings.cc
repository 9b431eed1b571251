/*
 * Writes and reads the settings field, a run of netstrings in pairs of name and value. The writer
 * puts the directory first and the variables behind it in their order; the reader takes the pairs
 * in any order and stops at the first fault, returning no settings from the pairs before it. Its
 * results are views, so the field's bytes must outlive them.
 */
#include "netstring/settings.h"

#include "netstring/netstring.h"

namespace vorn {
namespace {

constexpr std::string_view kDirectory = "cd";
constexpr std::string_view kVariable = "env";

void appendPair(std::string& out, std::string_view name, std::string_view value) {
  out.append(netstring(name));
  out.append(netstring(value));
}

}  // namespace

// Entries are written unchecked; one without "=" is refused by readSettings.
std::string settingsField(const CommandSettings& settings) {
  std::string out;
  if (settings.directory) appendPair(out, kDirectory, *settings.directory);
  for (std::string_view entry : settings.environment) appendPair(out, kVariable, entry);
  return out;
}

bool isVariable(std::string_view entry) {
  const std::size_t equals = entry.find('=');
  return equals != 0 && equals != std::string_view::npos && entry.find('\0') == std::string_view::npos;
}

SettingsRead readSettings(std::string_view field) {
  SettingsRead out;
  while (!field.empty()) {
    const NetstringRead name = readNetstring(field);
    if (!name.ok) return {.fault = SettingsRead::malformed, .culprit = {}, .settings = {}};
    const NetstringRead value = readNetstring(name.rest);
    if (!value.ok) return {.fault = SettingsRead::malformed, .culprit = {}, .settings = {}};
    field = value.rest;
    if (name.field == kDirectory) {
      // Asks whether a directory was set, not whether it has text: an empty one counts too.
      if (out.settings.directory)
        return {.fault = SettingsRead::twoDirectories, .culprit = value.field, .settings = {}};
      if (value.field.find('\0') != std::string_view::npos) {
        return {.fault = SettingsRead::badDirectory, .culprit = value.field, .settings = {}};
      }
      out.settings.directory = value.field;
    } else if (name.field == kVariable) {
      if (!isVariable(value.field)) return {.fault = SettingsRead::badVariable, .culprit = value.field, .settings = {}};
      out.settings.environment.push_back(value.field);
    } else {
      return {.fault = SettingsRead::unknownName, .culprit = name.field, .settings = {}};
    }
  }
  return out;
}

}  // namespace vorn
