// The words of a sh text: known spellings, every byte and every cut through a
// plain decoder, and the single quotes that make a word mean its bytes.
#include "netstring/shell_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn {
namespace {

// What the script's tr and printf make of the words: "@" a blank, "%" and
// three octal digits a byte, everything else itself.
std::optional<std::string> plainDecode(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += word;
  std::string out;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '@') {
      out.push_back(' ');
    } else if (joined[i] != '%') {
      out.push_back(joined[i]);
    } else {
      if (i + 3 >= joined.size()) return std::nullopt;
      int value = 0;
      for (std::size_t k = 1; k <= 3; ++k) {
        const char d = joined[i + k];
        if (d < '0' || d > '7') return std::nullopt;
        value = value * 8 + (d - '0');
      }
      if (value > 255) return std::nullopt;
      out.push_back(static_cast<char>(value));
      i += 3;
    }
  }
  return out;
}

std::string joinedAsDecoded(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& token : tokens) text += " " + token;
  return text;
}

TEST(ShellWordsTest, KnownSpellings) {
  struct Case {
    std::vector<std::string> tokens;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"exec"}, {"@exec"}},
      {{""}, {"@"}},
      {{"'a b'", "-x"}, {"@%047a%040b%047", "@-x"}},
      {{"%self", "@", "A-z_.,:/+9"}, {"@%045self", "@%100", "@A-z_.,:/+9"}},
      {{"\n!\\\x01\xff"}, {"@%012%041%134%001%377"}},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeShellWords(c.tokens), c.words) << joinedAsDecoded(c.tokens);
}

TEST(ShellWordsTest, EveryByteAndEveryCutDecodesToTheTokens) {
  std::string everyByte;
  for (int i = 1; i < 256; ++i) everyByte.push_back(static_cast<char>(i));
  // Plain characters and escapes mixed so that the 4000th character falls
  // on each of the four places of an escape, and tokens long enough for
  // three words; an escape at the very cut moves it back by one.
  std::vector<std::vector<std::string>> samples = {{everyByte, "", "-", "'", everyByte + everyByte}};
  for (std::size_t plainBefore = 3995; plainBefore <= 4000; ++plainBefore) {
    samples.push_back({std::string(plainBefore, 'a') + std::string(3000, '%') + "tail"});
  }
  samples.push_back({std::string(9000, ' ')});
  for (const std::vector<std::string>& tokens : samples) {
    const std::vector<std::string> words = encodeShellWords(tokens);
    std::size_t tokenStarts = 0;
    for (const std::string& word : words) {
      ASSERT_FALSE(word.empty());
      EXPECT_LE(word.size(), kShellWordChars);
      EXPECT_NE(word.front(), '%');
      EXPECT_EQ(word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.,:/+%@-"),
                std::string::npos);
      // "@" only where a token begins: anywhere else it would be a blank.
      EXPECT_EQ(word.find('@', 1), std::string::npos);
      if (word.front() == '@') ++tokenStarts;
    }
    EXPECT_EQ(tokenStarts, tokens.size());
    EXPECT_EQ(plainDecode(words), joinedAsDecoded(tokens));
  }
}

TEST(ShellWordsTest, QuotedWordsKeepTheirBytes) {
  EXPECT_EQ(shellQuoted(""), "''");
  EXPECT_EQ(shellQuoted("a b"), "'a b'");
  EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
  EXPECT_EQ(shellQuoted("''"), "''\\'''\\'''");
  EXPECT_EQ(shellQuoted("$x\\\n`"), "'$x\\\n`'");
}

TEST(ShellWordsTest, TheDecoderHoldsNothingALoginShellChanges) {
  for (const char c : kShellWordsDecoder) {
    EXPECT_TRUE(c >= ' ' && c <= '~' && c != '\'' && c != '!' && c != '\\') << c;
  }
}

}  // namespace
}  // namespace vorn
