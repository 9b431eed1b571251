/*
 * Escapes each token whole behind its "@" and only then cuts it into words, so an escape may
 * straddle two words and is whole again once they are joined.
 */
#include "netstring/shell_words.h"

namespace vorn {
namespace {

constexpr bool standsForItself(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_.,:/+-").find(c) != std::string_view::npos;
}

void appendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    if (standsForItself(c)) {
      out.push_back(c);
      continue;
    }
    // A negative char would shift to digits outside 0 to 7, so the byte is made unsigned first:
    // 255 gives 3, 7 and 7.
    const auto value = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(static_cast<char>('0' + (value >> 6)));
    out.push_back(static_cast<char>('0' + (value >> 3 & 7)));
    out.push_back(static_cast<char>('0' + (value & 7)));
  }
}

}  // namespace

std::vector<std::string> encodeShellWords(std::span<const std::string> tokens) {
  std::vector<std::string> words;
  for (const std::string& token : tokens) {
    std::string text = "@";
    appendEscaped(text, token);
    std::size_t at = 0;
    while (text.size() - at > kShellWordChars) {
      // What stands before a "%" is a digit or a byte as itself, never
      // another "%": one step back is a cut where no "%" begins the word.
      std::size_t cut = at + kShellWordChars;
      if (text[cut] == '%') --cut;
      words.push_back(text.substr(at, cut - at));
      at = cut;
    }
    // Never empty: the loop cuts at most kShellWordChars from a longer rest, and an empty token
    // still has its "@".
    words.push_back(text.substr(at));
  }
  return words;
}

std::string shellQuoted(std::string_view word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again.
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

}  // namespace vorn
