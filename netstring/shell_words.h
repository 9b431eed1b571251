// A text of sh code as words that every login shell hands to sh unchanged,
// and the one-line sh script that turns them back into the text and runs it.
//
// The text travels as tokens: each token becomes one word, or several when it
// is long, of the characters A-Za-z0-9_.,:/+%@- alone. A byte of the token
// that is one of A-Za-z0-9_.,:/+- stands for itself; every other byte is "%"
// and its value as three octal digits ("'" is %047, "%" itself %045, "@"
// %100). The word of each token begins with "@", which the decoding turns
// into the blank in front of the token, so that an empty token still makes a
// word and no word begins with "-" or "%" (fish expands "%self"). A token of
// more than kShellWordChars characters goes on in further words, cut where
// no "%" begins the next one; these join their word with nothing between.
//
// kShellWordsDecoder, run by any POSIX sh with those words as $1 and on,
// joins them, makes each "@" a blank and each "%" a backslash with one tr,
// lets printf turn the octal escapes into bytes, and evals the text. Nothing
// in it loops over a word or shifts: a 30 KB text costs three processes and
// one pass of each. The script holds no backslash (fish and rc read escapes
// in single quotes): tr makes it, as the third byte of the range Z-^.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Below the word length that some login shells refuse (about 8 KiB).
inline constexpr std::size_t kShellWordChars = 4000;

// "@" -> " ", "<" -> "Z", "=" -> "[", "%" -> "\", ">" -> "]", "?" -> "^":
// only "@" and "%" occur in the words, the others fill the range.
inline constexpr std::string_view kShellWordsDecoder =
    "eval \"$(printf \"$(printf %s \"$@\" | tr \"@<=%>?\" \" Z-^\")\")\"";

// The words of `tokens`: the decoder evals " TOKEN1 TOKEN2 ...", the tokens
// joined with single blanks behind one blank.
std::vector<std::string> encodeShellWords(std::span<const std::string> tokens);

// `word` as one sh word that means exactly its bytes: between single quotes,
// each "'" written as '\''.
std::string shellQuoted(std::string_view word);

}  // namespace vorn
