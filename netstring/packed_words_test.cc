// An exec frame with an empty word: its words packed into one field, written
// and read back exactly, and refused whole where the field is not whole.
#include "netstring/packed_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "netstring/modes.h"
#include "netstring/netstring.h"
#include "netstring/settings.h"
#include "tests/support/exact_copy.h"

namespace vorn {
namespace {

using namespace std::string_literals;
using Words = std::vector<std::string_view>;

// A case's label: the words, each in brackets.
std::string show(const Words& words) {
  std::string out;
  for (std::string_view word : words) out += "[" + std::string(word) + "]";
  return out;
}

TEST(PackedWords, AnEmptyWordTravelsAsAWordInOneField) {
  struct Case {
    Words words;
    std::string frame;  // what frameCommand writes in exec mode
  };
  const std::vector<Case> cases = {
      // No empty word: the plain frame, byte for byte.
      {{"ls", "-l"}, "4:exec,2:ls,2:-l,0:,"},
      {{}, "4:exec,0:,"},
      {{" "}, "4:exec,1: ,0:,"},
      // Alone, first, last, several, beside blanks and -n.
      {{""}, "10:exec+words,3:0:,,0:,"},
      {{"", "x"}, "10:exec+words,7:0:,1:x,,0:,"},
      {{"printf", "[%s]\\n", "a", ""}, "10:exec+words,25:6:printf,6:[%s]\\n,1:a,0:,,0:,"},
      {{"echo", "", "", "hi"}, "10:exec+words,18:4:echo,0:,0:,2:hi,,0:,"},
      {{"echo", " ", "", "  "}, "10:exec+words,19:4:echo,1: ,0:,2:  ,,0:,"},
      {{"echo", "-n", ""}, "10:exec+words,15:4:echo,2:-n,0:,,0:,"},
      {{"", ""}, "10:exec+words,6:0:,0:,,0:,"},
  };
  for (const Case& c : cases) {
    const std::string frame = frameCommand(c.words, {}, {});
    EXPECT_EQ(frame, c.frame) << show(c.words);
    // Read back: one frame, and its words are the words, exactly.
    FrameReader reader(frame);
    const std::optional<Frame> got = reader.nextFrame();
    ASSERT_TRUE(got) << show(c.words);
    const std::optional<FrameMode> mode = parseFrameMode(got->mode);
    ASSERT_TRUE(mode) << show(c.words);
    EXPECT_EQ(mode->packedWords, needsPackedWords(c.words)) << show(c.words);
    Words words(got->fields.begin(), got->fields.end());
    if (mode->packedWords) {
      ASSERT_EQ(got->fields.size(), 1u) << show(c.words);
      const std::optional<std::vector<std::string_view>> unpacked = readPackedWords(got->fields.front());
      ASSERT_TRUE(unpacked) << show(c.words);
      words.assign(unpacked->begin(), unpacked->end());
    }
    EXPECT_EQ(words, c.words) << show(c.words);
    EXPECT_FALSE(reader.nextFrame().has_value()) << show(c.words);
  }
}

// Behind the settings field, in every input kind; sh joins its words and
// packs nothing.
TEST(PackedWords, StandBehindTheSettingsAndInEveryInputKind) {
  const CommandSettings cd{.directory = "/", .environment = {}};
  EXPECT_EQ(frameCommand(Words{"a", ""}, {}, cd), "19:exec+settings+words,9:2:cd,1:/,,7:1:a,0:,,0:,");
  EXPECT_EQ(frameCommand(Words{"a", ""}, {.input = FrameMode::Input::guarded}, {}),
            "18:exec-guarded+words,7:1:a,0:,,0:,");
  EXPECT_EQ(frameCommand(Words{"a", ""}, {.input = FrameMode::Input::empty}, cd),
            "24:exec-null+settings+words,9:2:cd,1:/,,7:1:a,0:,,0:,");
  EXPECT_EQ(frameCommand(Words{"a", ""}, {.start = FrameMode::Start::sh}, {}), "2:sh,2:a ,0:,");
  // The flag of the mode given is not read: the words decide.
  EXPECT_EQ(frameCommand(Words{"a"}, {.packedWords = true}, {}), "4:exec,1:a,0:,");
}

TEST(PackedWords, AFieldIsReadWholeOrNotAtAll) {
  struct Case {
    std::string field;
    std::optional<Words> words;
  };
  const std::vector<Case> cases = {
      {"", Words{}},
      {"0:,", Words{""}},
      {"0:,0:,", Words{"", ""}},
      {"3:a,b,0:,", Words{"a,b", ""}},
      {"+1:x,00:,", Words{"x", ""}},  // the reader's length rules, as everywhere
      {"0:", std::nullopt},
      {"0:,0", std::nullopt},
      {"0:,x", std::nullopt},
      {"1:x,2:y,", std::nullopt},
      {"1:xy,", std::nullopt},
      {"-1:,", std::nullopt},
      {" 0:,", std::nullopt},
      {"0:,,", std::nullopt},
      {"99999999999999999999:x,", std::nullopt},
  };
  for (const Case& c : cases) {
    // Exactly as long as the field, so that a read past its end is seen.
    const testing::ExactCopy exact(c.field);
    const std::optional<std::vector<std::string_view>> got = readPackedWords(exact.view());
    if (!c.words) {
      EXPECT_EQ(got, std::nullopt) << c.field;
      continue;
    }
    ASSERT_TRUE(got) << c.field;
    EXPECT_EQ(Words(got->begin(), got->end()), *c.words) << c.field;
  }
}

TEST(PackedWords, NoWordIsEverLostOrChanged) {
  // Every list of up to four words drawn from these, packed and read back.
  const Words pieces = {"", " ", "0:,", ",", "x"};
  std::vector<Words> lists = {{}};
  for (int length = 0; length < 4; ++length) {
    const std::size_t before = lists.size();
    for (std::size_t i = 0; i < before; ++i) {
      if (lists[i].size() != static_cast<std::size_t>(length)) continue;
      for (std::string_view piece : pieces) {
        Words longer = lists[i];
        longer.push_back(piece);
        lists.push_back(longer);
      }
    }
  }
  ASSERT_EQ(lists.size(), 1u + 5 + 25 + 125 + 625);
  for (const Words& words : lists) {
    const std::string field = packedWordsField(words);
    const std::optional<std::vector<std::string_view>> got = readPackedWords(field);
    ASSERT_TRUE(got) << show(words);
    EXPECT_EQ(Words(got->begin(), got->end()), words) << show(words);
  }
}

}  // namespace
}  // namespace vorn
