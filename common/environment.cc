#include "common/environment.h"

#include <string_view>
#include <unordered_set>

namespace vorn {

std::vector<char*> childEnvironment(char* const* env) {
  std::vector<char*> kept;
  std::unordered_set<std::string_view> names;
  for (; env != nullptr && *env != nullptr; ++env) {
    const std::string_view entry = *env;
    if (entry.empty()) continue;
    if (names.insert(entry.substr(0, entry.find('='))).second) kept.push_back(*env);
  }
  kept.push_back(nullptr);
  return kept;
}

}  // namespace vorn
