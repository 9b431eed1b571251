// The words of an exec frame that holds an empty word (modes.h, packedWords):
// one field that holds the netstring of each word back to back, so that an
// empty word is "0:," inside the field and never the frame's end. Pure code.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Whether an exec frame of these words needs the packed form: a word is empty.
bool needsPackedWords(std::span<const std::string_view> words);

// The field of `words`: netstring(word) for each, in order.
std::string packedWordsField(std::span<const std::string_view> words);

// The words of a packed field, views into it, read to its end; nothing when
// the field is not netstrings from its first byte to its last (one cut
// short, a length that does not lead to its comma, bytes behind the last).
// An empty field holds no words.
std::optional<std::vector<std::string_view>> readPackedWords(std::string_view field);

}  // namespace vorn
