#pragma once

#include <string>

namespace vorn {

// The C library's description of an errno with its first letter in lower
// case ("no such file or directory"), or "errno N" for a number that has none.
// Safe to call from any thread.
std::string errorText(int code);

}  // namespace vorn
