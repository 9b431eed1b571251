#include "netstring/netstring.h"

#include <charconv>
#include "netstring/modes.h"
#include "netstring/settings.h"

namespace vorn {
namespace {

void appendNetstring(std::string& out, std::string_view s) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, s.size());
  out.append(digits, end);
  out.push_back(':');
  out.append(s);
  out.push_back(',');
}

}  // namespace

std::string netstring(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 24);
  appendNetstring(out, s);
  return out;
}

std::string frameArgv(std::span<const std::string_view> args, std::string_view mode) {
  return frameCommand(args, mode, {});
}

std::string frameCommand(std::span<const std::string_view> args, std::string_view mode,
                         const CommandSettings& settings) {
  std::size_t payload = mode.size();
  for (std::string_view word : args) payload += word.size() + 1;
  std::string out;
  std::string settingsData;
  if (!settings.empty()) {
    settingsData = settingsField(settings);
    out.reserve(payload + modes::settingsSuffix.size() + settingsData.size() + 24 * (args.size() + 4));
    appendNetstring(out, std::string(mode) + std::string(modes::settingsSuffix));
    appendNetstring(out, settingsData);
  } else {
    out.reserve(payload + 24 * (args.size() + 3));
    appendNetstring(out, mode);
  }
  if (mode == modes::exec || mode == modes::execStdin || mode == modes::execTerminal) {
    for (std::string_view word : args) appendNetstring(out, word);
  } else if (mode == modes::sh || mode == modes::shStdin || mode == modes::shTerminal) {
    std::string joined;
    joined.reserve(payload);
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) joined.push_back(' ');
      joined.append(args[i]);
    }
    appendNetstring(out, joined);
  }
  out.append("0:,");
  return out;
}

}  // namespace vorn
