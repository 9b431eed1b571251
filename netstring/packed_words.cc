#include "netstring/packed_words.h"

#include <algorithm>

#include "netstring/netstring.h"

namespace vorn {

bool needsPackedWords(std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [](std::string_view word) { return word.empty(); });
}

std::string packedWordsField(std::span<const std::string_view> words) {
  std::string field;
  for (std::string_view word : words) field.append(netstring(word));
  return field;
}

std::optional<std::vector<std::string_view>> readPackedWords(std::string_view field) {
  std::vector<std::string_view> words;
  while (!field.empty()) {
    const NetstringRead read = readNetstring(field);
    if (!read.ok) return std::nullopt;
    words.push_back(read.field);
    field = read.rest;
  }
  return words;
}

}  // namespace vorn
