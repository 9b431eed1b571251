#pragma once

#include <vector>

namespace vorn {

// The entries of env in their order, with empty entries dropped and only the
// first entry kept for each variable; null-terminated, pointing into env.
std::vector<char*> childEnvironment(char* const* env);

}  // namespace vorn
