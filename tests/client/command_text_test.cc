// Which way the frame travels for each kind of call, and the remote command
// text it makes: its words, its size and the refusal over the limit.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorn/command_text.h"
#include "cmd/vorn/vornd_finder.h"
#include "netstring/frame_words.h"
#include "netstring/netstring.h"

namespace vorn {
namespace {

TEST(CommandTextTest, TheTransportOfEachCall) {
  struct Case {
    std::string_view mode;
    bool stdinForwarded;
    int terminal;
    bool inputIsTerminal;
    std::string_view wantMode;
    bool wantInCommandText;
  };
  const std::vector<Case> cases = {
      {"exec", false, 0, false, "exec", false},
      {"exec", false, 0, true, "exec", false},  // a terminal the client never reads changes nothing
      {"sh", false, 0, true, "sh", false},
      {"exec", true, 0, false, "exec-stdin", false},
      {"sh", true, 0, false, "sh-stdin", false},
      {"exec", true, 0, true, "exec-stdin", true},  // ssh reads its prompts alone
      {"sh", true, 0, true, "sh-stdin", true},
      {"exec", false, 1, true, "exec-tty", true},
      {"sh", false, 2, true, "sh-tty", true},
      {"exec", false, 1, false, "exec-tty", true},  // as ssh -t without a terminal
      {"exec", true, 1, true, "exec-tty", true},
  };
  for (const Case& c : cases) {
    CommandLine line;
    line.mode = c.mode;
    line.forwardStdin = c.stdinForwarded;
    line.terminal = c.terminal;
    const Transport got = chooseTransport(line, c.inputIsTerminal);
    EXPECT_EQ(frameModeName(got.mode), c.wantMode)
        << c.mode << " " << c.stdinForwarded << c.terminal << c.inputIsTerminal;
    EXPECT_EQ(got.inCommandText, c.wantInCommandText) << c.mode << " " << c.stdinForwarded << c.terminal;
  }
}

TEST(CommandTextTest, TheCommandTextHoldsTheFrameWords) {
  const std::vector<std::string_view> args = {"printf", "%s\n", "a b"};
  const std::string frame = frameArgv(args, {.input = FrameMode::Input::terminal});
  // Without --vornd, the line that finds vornd; a named one goes as it is.
  const std::vector<std::string> finder = vorndFinderCommand({});
  ASSERT_EQ(finder.size(), 1u);
  EXPECT_EQ(remoteCommand("vornd", frame, false), finder);
  EXPECT_EQ(remoteCommand(".local/bin/vornd", frame, false), std::vector<std::string>{".local/bin/vornd"});
  const std::vector<std::string> words = remoteCommand("vornd", frame, true);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], finder[0]);
  const std::vector<std::string_view> frameWords(words.begin() + 1, words.end());
  EXPECT_EQ(decodeFrameWords(frameWords), frame);
  EXPECT_EQ(commandTextBytes(words), finder[0].size() + 1 + words[1].size());
  const std::vector<std::string> named = remoteCommand("bin/vornd", frame, true);
  EXPECT_EQ(named[0], "bin/vornd");
  EXPECT_EQ(std::vector<std::string>(named.begin() + 1, named.end()),
            std::vector<std::string>(words.begin() + 1, words.end()));
}

TEST(CommandTextTest, TheSizeCountsTheBlanksBetweenWords) {
  // "a/vornd", then words of 4000, 4000 and 988 characters, each behind a blank.
  const std::string frame(6741, 'x');  // 8988 characters of encoding
  const std::vector<std::string> words = remoteCommand("a/vornd", frame, true);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(commandTextBytes(words), 8998u);
  EXPECT_EQ(commandTextRefusal(9000, kDefaultCommandLimit), std::nullopt);
  EXPECT_EQ(commandTextRefusal(9001, kDefaultCommandLimit),
            "the command's frame makes a remote command text of 9001 bytes, over the limit of 9000 "
            "(--command-limit raises it)");
  EXPECT_EQ(commandTextRefusal(9001, 32745), std::nullopt);
}

}  // namespace
}  // namespace vorn
