#include "netstring/netstring.h"
#include "netstring/length.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/exact_copy.h"

namespace vorn {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using Words = std::vector<std::string_view>;
using testing::ExactCopy;

TEST(Netstring, WritesLengthColonPayloadComma) {
  EXPECT_EQ(netstring(""), "0:,");
  EXPECT_EQ(netstring("hello, world"), "12:hello, world,");
  // The s suffix keeps the zero byte; a string made from the plain literal would end in front of
  // it and have the length 1.
  EXPECT_EQ(netstring("a\0b"s), "3:a\0b,"s);
  EXPECT_EQ(netstring("\xc3\xa9"), "2:\xc3\xa9,");  // bytes, not characters
  EXPECT_EQ(netstring(std::string(1000, 'x')), "1000:" + std::string(1000, 'x') + ",");
}

// One call of the writer: mode is the name on the wire, which the test parses into a FrameMode,
// and frame is the exact text expected.
struct WriterCase {
  std::string mode;
  Words words;
  std::string frame;
};

// An empty word shows how the starts differ. For exec it is written as "0:,", the same bytes as
// the frame's end. For sh it only adds a blank: "a", "" and "b" join to "a  b", four bytes. An sh
// start always writes its one field, so no words at all still give "0:," twice, once for the empty
// text and once for the end.
TEST(FrameArgv, WritesTheFrameForEachMode) {
  const std::vector<WriterCase> cases = {
      {"exec", {"ls", "-l", "/tmp"}, "4:exec,2:ls,2:-l,4:/tmp,0:,"},
      {"exec", {"echo", "hello, world"}, "4:exec,4:echo,12:hello, world,0:,"},
      {"exec", {}, "4:exec,0:,"},
      {"exec", {"echo", "", "hi"}, "4:exec,4:echo,0:,2:hi,0:,"},
      {"exec", {"echo", "hi", ""}, "4:exec,4:echo,2:hi,0:,0:,"},
      {"sh", {"echo", "$HOME"}, "2:sh,10:echo $HOME,0:,"},
      {"sh", {"ls -l"}, "2:sh,5:ls -l,0:,"},
      {"sh", {}, "2:sh,0:,0:,"},
      {"sh", {""}, "2:sh,0:,0:,"},
      {"sh", {"a", "", "b"}, "2:sh,4:a  b,0:,"},
      {"exec-stdin", {"tar", "xf", "-"}, "10:exec-stdin,3:tar,2:xf,1:-,0:,"},
      {"exec-stdin", {}, "10:exec-stdin,0:,"},
      {"sh-stdin", {"sort", "|", "uniq -c"}, "8:sh-stdin,14:sort | uniq -c,0:,"},
      {"sh-stdin", {}, "8:sh-stdin,0:,0:,"},
      {"exec-tty", {"vim", "a b"}, "8:exec-tty,3:vim,3:a b,0:,"},
      {"sh-tty", {"top", "-d", "1"}, "6:sh-tty,8:top -d 1,0:,"},
  };
  for (const WriterCase& c : cases) {
    // The optional is dereferenced unchecked, so each mode in the table must be a name that
    // parseFrameMode knows.
    EXPECT_EQ(frameArgv(c.words, *parseFrameMode(c.mode)), c.frame) << c.mode << " frame " << c.frame;
  }
  // The settings flag alone writes no settings field.
  EXPECT_EQ(frameArgv(Words{"ls"}, {.settings = true}), "4:exec,2:ls,0:,");
}

// One read of a single netstring. Where ok is false, field and rest are empty, since a refused
// read returns a default NetstringRead and no part of the input.
struct ReadCase {
  std::string input;
  std::string field;
  std::string rest;
  bool ok;
};

TEST(ReadNetstring, AcceptsOnlyWellFormedLengthFields) {
  const std::vector<ReadCase> cases = {
      {"4:true,", "true", "", true},
      {"4:true,rest", "true", "rest", true},
      {"0:,", "", "", true},
      {"+4:true,", "true", "", true},
      {"04:true,", "true", "", true},
      {"0000004:true,", "true", "", true},
      {std::string(21, '0') + "4:true,", "true", "", true},
      {"-0:,", "", "", true},
      {"-000:,", "", "", true},
      {"+0:,", "", "", true},
      {"3:a:b,", "a:b", "", true},
      {"3:a,b,", "a,b", "", true},
      {"3:\0\xff\n,"s, "\0\xff\n"s, "", true},
      {"-1:x,", "", "", false},
      {"-4:true,", "", "", false},
      {":,", "", "", false},
      {"+:,", "", "", false},
      {"-:,", "", "", false},
      {"++4:true,", "", "", false},
      {"+-0:,", "", "", false},
      {" 4:true,", "", "", false},
      {"4 :true,", "", "", false},
      {"\n4:true,", "", "", false},
      {"4\n:true,", "", "", false},
      {"1_0:0123456789,", "", "", false},
      {"0x4:true,", "", "", false},
      {"a:,", "", "", false},
      {"4:true", "", "", false},
      {"4:tru", "", "", false},
      {"3:abc", "", "", false},  // the comma is due where the input ends
      {"0:", "", "", false},
      {"4:truex", "", "", false},
      {"5:true,", "", "", false},
      {"4", "", "", false},
      {"", "", "", false},
      {std::string(20, '9') + ":x,", "", "", false},
      {"9223372036854775807:x,", "", "", false},
      {"9223372036854775808:x,", "", "", false},
      {"18446744073709551617:x,", "", "", false},  // wraps to 1 in 64 bits
      {"18446744073709551616:,", "", "", false},   // wraps to 0
      {std::string(10000, '9') + ":x,", "", "", false},
  };
  for (const ReadCase& c : cases) {
    // The view ends where its allocation does: a read of the byte behind the
    // last one is reported by AddressSanitizer.
    const ExactCopy exact(c.input);
    const NetstringRead read = readNetstring(exact.view());
    EXPECT_EQ(read.ok, c.ok) << "input " << c.input.substr(0, 40);
    EXPECT_EQ(read.field, c.field) << "input " << c.input.substr(0, 40);
    EXPECT_EQ(read.rest, c.rest) << "input " << c.input.substr(0, 40);
  }
}

TEST(ScanLength, TellsCompleteCutShortAndMalformedFields) {
  using State = LengthField::State;
  struct Case {
    std::string buf;
    State state;
    std::uint64_t value;
    std::size_t colon;
  };
  const std::vector<Case> cases = {
      {"12:", State::complete, 12, 2},
      {"+007:x", State::complete, 7, 4},
      {"-0:,", State::complete, 0, 2},
      {"9223372036854775807:", State::complete, 9223372036854775807u, 19},
      {"", State::cutShort, 0, 0},
      {"+", State::cutShort, 0, 1},
      {"-0", State::cutShort, 0, 2},
      {"123", State::cutShort, 123, 3},
      {":", State::malformed, 0, 0},
      {"+:", State::malformed, 0, 1},
      {"-1", State::malformed, 1, 2},
      {"-1:", State::malformed, 1, 2},
      {"12x:", State::malformed, 12, 2},
      {" 1:", State::malformed, 0, 0},
      {"9223372036854775808", State::malformed, 922337203685477580u, 18},
  };
  for (const Case& c : cases) {
    const ExactCopy exact(c.buf);
    const LengthField field = scanLength(exact.view());
    EXPECT_EQ(field.state, c.state) << c.buf;
    EXPECT_EQ(field.value, c.value) << c.buf;
    EXPECT_EQ(field.colon, c.colon) << c.buf;
  }
}

// Compares addresses, not text: the payload starts at 2, behind "3:", and the rest at 6, behind
// the comma. A copy with equal bytes would fail.
TEST(ReadNetstring, FieldAndRestAreViewsIntoTheInput) {
  const std::string input = "3:abc,tail";
  const NetstringRead read = readNetstring(input);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.field.data(), input.data() + 2);
  EXPECT_EQ(read.rest.data(), input.data() + 6);
}

// A frame with its own copies of mode and fields, so that it can be kept after the reader has
// moved on; a Frame's field list is good only until the next call.
struct ReadFrame {
  std::string mode;
  std::vector<std::string> fields;
  bool operator==(const ReadFrame&) const = default;
};

// Lets gtest print a frame readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ReadFrame& f) {
  out << "{" << f.mode;
  for (const std::string& field : f.fields) out << " | " << field;
  return out << "}";
}

// Reads the stream to its end and copies each frame before asking for the next, which reuses the
// field list.
std::vector<ReadFrame> readAll(std::string_view input) {
  std::vector<ReadFrame> frames;
  FrameReader reader(input);
  while (std::optional<Frame> frame = reader.nextFrame()) {
    frames.push_back({std::string(frame->mode), {frame->fields.begin(), frame->fields.end()}});
  }
  // The reader remembers that it has ended, so another call must yield nothing as well.
  EXPECT_FALSE(reader.nextFrame().has_value()) << "the end is final";
  return frames;
}

struct StreamCase {
  std::string input;
  std::vector<ReadFrame> frames;
};

TEST(FrameReader, YieldsTheFramesOfAStream) {
  const std::vector<StreamCase> cases = {
      {"4:exec,2:ls,0:,", {{"exec", {"ls"}}}},
      {"0:,0:,2:sh,6:exit 3,0:,", {{"sh", {"exit 3"}}}},
      {"4:exec,4:true,0:,0:,0:,2:sh,4:true,0:,", {{"exec", {"true"}}, {"sh", {"true"}}}},
      {"+4:exec,04:true,-0:,", {{"exec", {"true"}}}},
      {"4:exec,3:a,b,0:,", {{"exec", {"a,b"}}}},
      {"4:exec,0:,", {{"exec", {}}}},
      {"2:sh,0:,0:,", {{"sh", {}}}},
      {"4:exec,4:echo,0:,2:hi,0:,", {{"exec", {"echo"}}, {"hi", {}}}},
      {"4:exec,4:true,0:,x:,", {{"exec", {"true"}}}},
      {"4:exec,4:true,0:,\n", {{"exec", {"true"}}}},
      {"4:exec,4:true,0:,1:x,", {{"exec", {"true"}}}},
      {"4:exec,4:true,", {}},
      {"4:exec,5:true,0:,", {}},
      {"4:exec, 4:true,0:,", {}},
      {"-1:,4:exec,4:true,0:,", {}},
      {std::string(20, '9') + ":x,", {}},
      {"", {}},
      {"0:,", {}},
      {std::string(21, '0') + "4:exec,4:true,0:,", {{"exec", {"true"}}}},
      {"4:exec,3:\0\xff\xfe,2:\xc3\xa9,0:,"s, {{"exec", {"\0\xff\xfe"s, "\xc3\xa9"}}}},
      {"4:exec,4:echo,2:hi,0:,0:,", {{"exec", {"echo", "hi"}}}},
      {"4:exec,4:true,0:,4:exec,5:false,0:,", {{"exec", {"true"}}, {"exec", {"false"}}}},
  };
  for (const StreamCase& c : cases) {
    EXPECT_EQ(readAll(ExactCopy(c.input).view()), c.frames) << "input " << c.input;
  }
  // Every input cut short anywhere, each cut in a block of its own size.
  const std::string whole = "4:exec,4:echo,12:hello, world,0:,2:sh,0:,0:,";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    const ExactCopy exact(std::string_view(whole).substr(0, cut));
    const std::size_t frames = readAll(exact.view()).size();
    EXPECT_EQ(frames, cut < 33 ? 0u : cut < whole.size() - 3 ? 1u : 2u) << cut;
  }
}

TEST(FrameReader, YieldsEachFrameBeforeLookingPastIt) {
  // A malformed tail does not keep the frames in front of it from running.
  const std::string input = "4:exec,4:true,0:,garbage";
  FrameReader reader(input);
  std::optional<Frame> frame = reader.nextFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->mode, "exec");
  // The mode's bytes start at 2, behind "4:"; "4:exec," takes seven bytes, so the field behind the
  // next "4:" starts at 9.
  EXPECT_EQ(frame->mode.data(), input.data() + 2);
  ASSERT_EQ(frame->fields.size(), 1u);
  EXPECT_EQ(frame->fields[0].data(), input.data() + 9);
  EXPECT_FALSE(reader.nextFrame().has_value());
}

TEST(FrameReader, ReusesTheFieldStorage) {
  const std::string input = "4:exec,1:a,1:b,1:c,0:,4:exec,1:d,0:,";
  FrameReader reader(input);
  // The larger frame comes first: the single field of the second fits into the storage that three
  // fields needed, so the list has no reason to move. The pointer is compared later, not read
  // through.
  const std::string_view* first = reader.nextFrame()->fields.data();
  std::optional<Frame> second = reader.nextFrame();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->fields.data(), first);
  EXPECT_EQ(std::vector<std::string_view>(second->fields.begin(), second->fields.end()), Words{"d"});
}

TEST(FrameReader, ReadsBackWhatTheWriterWrote) {
  // None of the lists holds an empty word, which would end an exec frame early and could not come
  // back.
  const std::vector<Words> wordLists = {
      {}, {"ls"}, {"printf", "%s\\n", "a b", "'\"$`;*", "\n", "\xff\xfe", "x\0y"sv}, {"echo", ":", ",", "0:,"}};
  for (const Words& words : wordLists) {
    const std::string exec = frameArgv(words, {.start = FrameMode::Start::exec});
    const std::vector<ReadFrame> execFrames = readAll(exec);
    ASSERT_EQ(execFrames.size(), 1u);
    EXPECT_EQ(execFrames[0], (ReadFrame{"exec", {words.begin(), words.end()}}));

    const std::string sh = frameArgv(words, {.start = FrameMode::Start::sh});
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) joined += (i ? " " : "") + std::string(words[i]);
    const std::vector<ReadFrame> shFrames = readAll(sh);
    ASSERT_EQ(shFrames.size(), 1u);
    // Without words the sh frame is "2:sh,0:,0:,". The reader takes the empty text for the frame's
    // end, so no field comes back rather than an empty one.
    EXPECT_EQ(shFrames[0], (ReadFrame{"sh", joined.empty() ? std::vector<std::string>{} : std::vector{joined}}));
  }
}

}  // namespace
}  // namespace vorn
