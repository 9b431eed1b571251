#pragma once

#include <string>
#include <vector>

namespace vorn::testing {

// A frame written out by hand, independently of the writer under test.
inline std::string frameBytes(const std::string& mode, const std::vector<std::string>& fields) {
  const auto netstring = [](const std::string& s) { return std::to_string(s.size()) + ":" + s + ","; };
  std::string out = netstring(mode);
  for (const std::string& field : fields) out += netstring(field);
  return out + "0:,";
}

inline std::string execFrame(const std::vector<std::string>& words) { return frameBytes("exec", words); }

}  // namespace vorn::testing
