#include "common/environment.h"

#include <string_view>
#include <unordered_set>

namespace vorn {

std::vector<char*> childEnvironment(char* const* env) {
  std::vector<char*> kept;
  std::unordered_set<std::string_view> names;
  // An entry without "=" defines no variable, so it cannot hide a later one.
  std::unordered_set<std::string_view> bareEntries;
  for (; env != nullptr && *env != nullptr; ++env) {
    const std::string_view entry = *env;
    if (entry.empty()) continue;
    const std::size_t equals = entry.find('=');
    const bool first = equals == std::string_view::npos ? bareEntries.insert(entry).second
                                                        : names.insert(entry.substr(0, equals)).second;
    if (first) kept.push_back(*env);
  }
  kept.push_back(nullptr);
  return kept;
}

}  // namespace vorn
