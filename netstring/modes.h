// The names of the frame modes, the one place where the client's parser and
// writer and the daemon's runner take them from.
#pragma once

#include <string_view>

namespace vorn::modes {

// The command words are a program and its arguments.
inline constexpr std::string_view exec = "exec";
// The command words, joined with blanks, are one text for "sh -c".
inline constexpr std::string_view sh = "sh";

}  // namespace vorn::modes
