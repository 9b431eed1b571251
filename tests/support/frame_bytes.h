#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn::testing {

// A frame written out by hand, independently of the writer under test.
inline std::string frameBytes(const std::string& mode, const std::vector<std::string>& fields) {
  const auto netstring = [](const std::string& s) { return std::to_string(s.size()) + ":" + s + ","; };
  std::string out = netstring(mode);
  for (const std::string& field : fields) out += netstring(field);
  return out + "0:,";
}

// A frame whose first field holds settings, each a name and its value, all
// written out by hand as well; "+settings" is added to the mode.
using Settings = std::vector<std::pair<std::string, std::string>>;
inline std::string settingsFrame(const std::string& mode, const Settings& settings,
                                 const std::vector<std::string>& words) {
  const auto netstring = [](const std::string& s) { return std::to_string(s.size()) + ":" + s + ","; };
  std::string field;
  for (const auto& [name, value] : settings) field += netstring(name) + netstring(value);
  std::vector<std::string> fields = {field};
  fields.insert(fields.end(), words.begin(), words.end());
  return frameBytes(mode + "+settings", fields);
}

inline std::string execFrame(const std::vector<std::string>& words) { return frameBytes("exec", words); }

}  // namespace vorn::testing
