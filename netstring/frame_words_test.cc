// The frame's words: known spellings, every byte value and the word
// boundaries through a round trip, and each kind of text that is refused.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "netstring/frame_words.h"
#include "netstring/netstring.h"
#include "tests/support/exact_copy.h"

namespace vorn {
namespace {

// Each word in a block of its own size, so that a read past one is seen.
std::optional<std::string> decode(const std::vector<std::string>& words) {
  std::vector<testing::ExactCopy> copies;
  std::vector<std::string_view> views;
  for (const std::string& word : words) views.push_back(copies.emplace_back(word).view());
  return decodeFrameWords(views);
}

TEST(FrameWordsTest, KnownSpellings) {
  struct Case {
    std::string bytes;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"f", {"Zg"}},
      {"fo", {"Zm8"}},
      {"foo", {"Zm9v"}},
      {"4:exec,4:true,0:,", {"NDpleGVjLDQ6dHJ1ZSwwOiw"}},
      {"\xfb\xff\xbf", {"+/+/"}},
      {std::string("\0\0", 2), {"AAA"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeFrameWords(c.bytes), c.words) << c.bytes;
    EXPECT_EQ(decode(c.words), c.bytes) << c.bytes;
  }
}

TEST(FrameWordsTest, EveryByteAndEveryWordBoundaryRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // 3000 bytes fill one word exactly; one more byte opens a second.
  struct Case {
    std::size_t bytes;
    std::size_t words;
    std::size_t lastChars;
  };
  for (const Case c :
       {Case{3000, 1, 4000}, Case{3001, 2, 2}, Case{2999, 1, 3999}, Case{9001, 4, 2}, Case{256, 1, 342}}) {
    std::string bytes;
    while (bytes.size() < c.bytes) bytes.append(all);
    bytes.resize(c.bytes);
    const std::vector<std::string> words = encodeFrameWords(bytes);
    ASSERT_EQ(words.size(), c.words) << c.bytes;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) EXPECT_EQ(words[i].size(), kFrameWordChars);
    EXPECT_EQ(words.back().size(), c.lastChars);
    for (const std::string& word : words) {
      EXPECT_EQ(word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
                std::string::npos);
      EXPECT_NE(word.front(), '-');
    }
    EXPECT_EQ(decode(words), bytes) << c.bytes;
  }
}

TEST(FrameWordsTest, TheCutBetweenWordsDoesNotMatter) {
  EXPECT_EQ(decode({"Z", "m9", "v"}), "foo");
  EXPECT_EQ(decode({"Zm9vYmF", "y"}), "foobar");
}

TEST(FrameWordsTest, WhatNoEncoderMakesIsRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {""},          // an empty word
      {"Zm9v", ""},  // an empty word behind a good one
      {"Z"},         // one character: six bits, no byte
      {"Zm9vY"},     // the same behind a whole group
      {"Zm9"},       // "fo" with a bit left over that is not zero
      {"Zh"},        // "f" likewise
      {"Zm9v="},     // padding
      {"Zm8="},      // padding
      {"Zm9-"},      // base64url's characters
      {"Zm9_"},      //
      {"Zm 9v"},     // a blank inside a word
      {"Zm9v\n"},    // a newline
      {std::string("Zm\0v", 4)},
      {"Zm9v\xc3\xa9"},  // bytes above 0x7f
  };
  for (const auto& words : refused) {
    std::string shown;
    for (const auto& w : words) shown += "[" + w + "]";
    EXPECT_EQ(decode(words), std::nullopt) << shown;
  }
}

TEST(FrameWordsTest, ADecodedFrameIsTheFrameTheReaderSees) {
  const std::vector<std::string_view> args = {"printf", "%s\\n", "$HOME", "a b", "\x03\x04\x15\n"};
  const std::string frame = frameArgv(args, {});
  const std::optional<std::string> back = decode(encodeFrameWords(frame));
  ASSERT_TRUE(back);
  FrameReader reader(*back);
  const std::optional<Frame> read = reader.nextFrame();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->mode, "exec");
  EXPECT_EQ(std::vector<std::string_view>(read->fields.begin(), read->fields.end()), args);
}

}  // namespace
}  // namespace vorn
