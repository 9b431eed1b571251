// A command line that vorn prints for the user to type, built from words so
// that a POSIX shell (sh, bash, zsh, dash, ksh) reads the same words back.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// `word` as such a shell reads it back: unchanged when it is made of
// A-Za-z0-9_.,:/+%@-, and = but not first, alone, else in single quotes (a "'" as '\'').
std::string typedWord(std::string_view word);

// The words joined with blanks, each as typedWord writes it; nothing when a
// word holds a control byte, which would reach the terminal raw.
std::optional<std::string> typedCommand(std::span<const std::string_view> words);

}  // namespace vorn
