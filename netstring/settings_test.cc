/*
 * Pins how a command's settings travel in a frame, in both directions. Writing is checked against
 * literal frames, and reading against literal fields with the fault and culprit each must give. A
 * round trip then joins the two: frameCommand writes, FrameReader splits, and readSettings takes
 * the first field while the rest must be the command's words.
 */
#include "netstring/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netstring/modes.h"
#include "netstring/netstring.h"
#include "tests/support/exact_copy.h"

namespace vorn {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using Words = std::vector<std::string_view>;

TEST(FrameCommand, WritesTheSettingsInTheFrameItself) {
  const CommandSettings cdAndTwo{.directory = "/srv/app", .environment = {"A=1", "B="}};
  // The 39 in the frames below is the length of this field: 5 + 11 bytes for the directory's pair,
  // 6 + 6 for A=1 and 6 + 5 for the empty B.
  const std::string cdAndTwoField = "2:cd,8:/srv/app,3:env,3:A=1,3:env,2:B=,";
  // Built here, not braced in the table: there g++ 12 at -O3 takes its vector
  // for one the list's clean-up may destroy unbuilt (maybe-uninitialized).
  const CommandSettings commaInValue{.directory = {}, .environment = {"X=0:,"}};
  struct Case {
    std::string_view mode;
    Words words;
    CommandSettings settings;
    std::string frame;
  };
  // The last value ends in "0:,", the bytes that close a frame, and passes unescaped because its
  // length covers them: 6 bytes of name and 8 of value make the 14.
  const std::vector<Case> cases = {
      {"exec", {"./run", "x"}, cdAndTwo, "13:exec+settings,39:" + cdAndTwoField + ",5:./run,1:x,0:,"},
      {"sh", {"echo", "$A"}, cdAndTwo, "11:sh+settings,39:" + cdAndTwoField + ",7:echo $A,0:,"},
      {"exec-stdin", {"cat"}, cdAndTwo, "19:exec-stdin+settings,39:" + cdAndTwoField + ",3:cat,0:,"},
      {"sh-stdin", {"wc -c"}, cdAndTwo, "17:sh-stdin+settings,39:" + cdAndTwoField + ",5:wc -c,0:,"},
      // An empty directory or value is a netstring of its own inside the field.
      {"exec", {"pwd"}, {.directory = "", .environment = {}}, "13:exec+settings,8:2:cd,0:,,3:pwd,0:,"},
      {"exec", {"env"}, commaInValue, "13:exec+settings,14:3:env,5:X=0:,,,3:env,0:,"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frameCommand(c.words, *parseFrameMode(c.mode), c.settings), c.frame) << c.frame;
  }

  // Without settings every frame stays the one frameArgv writes, but for an
  // exec frame with an empty word (packed_words_test.cc).
  for (std::string_view mode : {"exec"sv, "sh"sv, "exec-stdin"sv, "sh-stdin"sv, "sh-tty"sv, "exec-null"sv}) {
    for (const Words& words : {Words{}, Words{"ls", "-l"}, Words{"a", "", "b"}}) {
      // Three words means the list with the empty one, which frameCommand packs for exec and
      // frameArgv does not. The sh modes keep it, since both functions join it to the same 4
      // bytes, "a  b".
      if (mode.starts_with("exec") && words.size() == 3) continue;
      EXPECT_EQ(frameCommand(words, *parseFrameMode(mode), {}), frameArgv(words, *parseFrameMode(mode))) << mode;
    }
  }
}

TEST(ReadSettings, ReadsTheFieldWholeOrRefusesIt) {
  using F = SettingsRead;
  struct Case {
    // Owns its bytes with their length, so a field written with the s suffix keeps its zero bytes;
    // a plain literal would end at the first.
    std::string field;
    SettingsRead::Fault fault;
    // Empty for none and malformed, but also for the unknown name in "0:,0:,", so only the fault
    // tells these apart.
    std::string_view culprit;
    // Stays empty for every fault, even when a good pair came first: "2:cd,1:/,3:tty,1:1," must
    // not hand out the directory "/".
    CommandSettings settings;
  };
  const std::vector<Case> cases = {
      {"", F::none, {}, {}},
      {"2:cd,4:/srv,", F::none, {}, {.directory = "/srv", .environment = {}}},
      {"2:cd,0:,", F::none, {}, {.directory = "", .environment = {}}},
      {"3:env,3:A=1,2:cd,1:.,3:env,3:A=2,", F::none, {}, {.directory = ".", .environment = {"A=1", "A=2"}}},
      {"3:env,2:A=,3:env,5:B==\n$,", F::none, {}, {.directory = {}, .environment = {"A=", "B==\n$"}}},
      {"+3:env,03:A=1,", F::none, {}, {.directory = {}, .environment = {"A=1"}}},
      // A name without its value, a cut or malformed netstring, bytes behind.
      {"2:cd,", F::malformed, {}, {}},
      {"2:cd,4:/srv", F::malformed, {}, {}},
      {"2:cd,4:/srv,x", F::malformed, {}, {}},
      {"2:cd;4:/srv,", F::malformed, {}, {}},
      {"3:env,3:A=1,3:env", F::malformed, {}, {}},
      // Refused, never skipped: a setting this reader does not know.
      {"3:ENV,3:A=1,", F::unknownName, "ENV", {}},
      {"2:cd,1:/,3:tty,1:1,", F::unknownName, "tty", {}},
      {"0:,0:,", F::unknownName, "", {}},
      {"2:cd,1:/,2:cd,2:/x,", F::twoDirectories, "/x", {}},
      {"2:cd,3:a\0b,"s, F::badDirectory, "a\0b"sv, {}},
      {"3:env,1:A,", F::badVariable, "A", {}},
      {"3:env,2:=x,", F::badVariable, "=x", {}},
      {"3:env,1:=,", F::badVariable, "=", {}},
      {"3:env,0:,", F::badVariable, "", {}},
      {"3:env,3:A\0=,"s, F::badVariable, "A\0="sv, {}},
      {"3:env,3:A=\0,"s, F::badVariable, "A=\0"sv, {}},
  };
  for (const Case& c : cases) {
    // Ends exactly where the field does, so that reading on behind a cut one like "2:cd,4:/srv" is
    // noticed. It must outlive `read`, whose culprit and settings are views into it.
    const testing::ExactCopy exact(c.field);
    const SettingsRead read = readSettings(exact.view());
    EXPECT_EQ(read.fault, c.fault) << c.field;
    EXPECT_EQ(read.culprit, c.culprit) << c.field;
    EXPECT_EQ(read.settings, c.settings) << c.field;
  }
}

TEST(ReadSettings, ReadsBackWhatTheWriterWroteThroughTheFrameReader) {
  const std::vector<CommandSettings> settingsList = {
      {.directory = "/srv/app", .environment = {}},
      {.directory = {}, .environment = {"RAILS_ENV=prod", "FOO=a b"}},
      {.directory = "dir with 'quotes' and \"$HOME\"\n",
       .environment = {"X=\\\n'\"$`;*", "Y=\xff\xfe", "Z=a=b=", "E=", "N=0:,", "X=later"}},
  };
  for (const CommandSettings& settings : settingsList) {
    for (std::string_view mode : {"exec"sv, "sh-stdin"sv}) {
      const std::string data = frameCommand(Words{"cmd", "arg"}, *parseFrameMode(mode), settings);
      FrameReader reader(data);
      const std::optional<Frame> frame = reader.nextFrame();
      ASSERT_TRUE(frame.has_value());
      FrameMode withSettings = *parseFrameMode(mode);
      // The mode passed in has no settings flag; frameCommand sets it from the settings, so the
      // frame's name must parse to the mode plus this flag.
      withSettings.settings = true;
      EXPECT_EQ(parseFrameMode(frame->mode), withSettings);
      // The settings field and at least one word: the accesses to fields[0] and begin() + 1 below
      // rely on it.
      ASSERT_GE(frame->fields.size(), 2u);
      const SettingsRead read = readSettings(frame->fields[0]);
      EXPECT_EQ(read.fault, SettingsRead::none);
      EXPECT_EQ(read.settings, settings);
      const Words words(frame->fields.begin() + 1, frame->fields.end());
      const Words expected = mode == "exec" ? Words{"cmd", "arg"} : Words{"cmd arg"};
      EXPECT_EQ(words, expected);
      EXPECT_FALSE(reader.nextFrame().has_value());
    }
  }
}

TEST(IsVariable, NeedsANonEmptyNameAndNoZeroByte) {
  // The entries with a zero byte need the sv suffix: without it "A=1\0" would shrink to "A=1",
  // which is a valid variable.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"A=1", true}, {"A=", true}, {"a b=c=d", true}, {"\xff=\n", true},  {"A", false},
      {"=1", false}, {"", false},  {"=", false},      {"A\0=1"sv, false}, {"A=1\0"sv, false},
  };
  for (const auto& [entry, ok] : cases) EXPECT_EQ(isVariable(entry), ok) << entry;
}

}  // namespace
}  // namespace vorn
