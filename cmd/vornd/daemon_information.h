// What the daemon says of itself when asked, where a frame's words would
// stand: no frame word begins with "-" (frame_words.h), so "--version" and
// "--help" can never be taken for one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// The text to print for the words, when they are "--version" or "--help"
// alone; nothing for any other words, which are looked at as a frame's.
std::optional<std::string> informationAsked(std::span<const std::string_view> words);

}  // namespace vorn
