// The frame as words of a remote command text, for calls whose standard
// input cannot carry it (a terminal would echo it, hold it until a newline,
// and turn some of its bytes into signals).
//
// The frame's bytes are base64 (A-Z a-z 0-9 + /, no padding) cut into words
// of at most kFrameWordChars characters. Every login shell passes such a word
// on as it is and as one word, and none begins with "-", so no word can look
// like an option. The words joined without blanks are the whole encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Some shells refuse a word of more than about 8 KiB; this stays well below.
inline constexpr std::size_t kFrameWordChars = 4000;

// The words of `frame`: all but the last exactly kFrameWordChars long. An
// empty frame gives no words.
std::vector<std::string> encodeFrameWords(std::string_view frame);

// The bytes the words encode, or nothing when a word is empty, holds a
// character outside the alphabet, or the words joined are no encoding that
// encodeFrameWords could have made (a length of 1 modulo 4, bits left over
// that are not zero). How the text is cut into words does not matter.
std::optional<std::string> decodeFrameWords(std::span<const std::string_view> words);

}  // namespace vorn
