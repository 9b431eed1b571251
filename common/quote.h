#pragma once

#include <string>
#include <string_view>

namespace vorn {

// A byte string as a double-quoted literal for diagnostics: printable
// characters as they are, `"` and `\` escaped, the C escapes \a \b \f \n \r
// \t \v, other controls and DEL as \xHH, each byte outside valid UTF-8 as
// \xHH, and other unprintable characters as \uHHHH or \UHHHHHHHH.
std::string quote(std::string_view s);

}  // namespace vorn
