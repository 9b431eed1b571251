// Which way the frame travels for each kind of call, and the remote command
// text it makes: its words, its size and the refusal over the limit.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorn/call/command_text.h"
#include "cmd/vorn/call/vornd_finder.h"
#include "netstring/frame_words.h"
#include "netstring/netstring.h"
#include "netstring/settings.h"

namespace vorn {
namespace {

TEST(CommandTextTest, TheTransportOfEachCall) {
  constexpr std::size_t kLimit = 100;
  struct Case {
    std::string_view label;
    std::string_view mode;
    bool stdinForwarded;
    int terminal;
    bool inputIsTerminal;
    std::vector<std::string_view> environment;
    std::size_t textBytes;  // what the text with the frame in it would take
    std::string_view wantMode;
    bool wantInCommandText;
    bool wantGuarded;
  };
  const std::vector<Case> cases = {
      {"plain, fits", "exec", false, 0, false, {}, 99, "exec-null", true, true},
      {"plain, at the limit", "exec", false, 0, false, {}, kLimit, "exec-null", true, true},
      {"plain, over the limit", "exec", false, 0, false, {}, kLimit + 1, "exec", false, false},
      {"sh, fits", "sh", false, 0, false, {}, 10, "sh-null", true, true},
      {"sh, over", "sh", false, 0, false, {}, 1000, "sh", false, false},
      // A terminal that the client never reads changes nothing.
      {"plain from a terminal", "exec", false, 0, true, {}, 10, "exec-null", true, true},
      {"-I, fits", "exec", true, 0, false, {}, kLimit, "exec-guarded", true, true},
      {"-I --sh, fits", "sh", true, 0, false, {}, 10, "sh-guarded", true, true},
      {"-I, over", "exec", true, 0, false, {}, kLimit + 1, "exec-stdin", false, false},
      {"-I --sh, over", "sh", true, 0, false, {}, kLimit + 1, "sh-stdin", false, false},
      // ssh reads its prompts there alone, the command only after the login.
      {"-I from a terminal", "exec", true, 0, true, {}, 10, "exec-stdin", true, false},
      {"-I --sh from a terminal, over", "sh", true, 0, true, {}, kLimit + 1, "sh-stdin", true, false},
      {"-t", "exec", false, 1, true, {}, 10, "exec-tty", true, false},
      {"-tt --sh", "sh", false, 2, true, {}, 10, "sh-tty", true, false},
      {"-t, over (refused later)", "exec", false, 1, true, {}, kLimit + 1, "exec-tty", true, false},
      {"-t without a terminal", "exec", false, 1, false, {}, 10, "exec-tty", true, false},
      {"-t -I", "exec", true, 1, true, {}, 10, "exec-tty", true, false},
      // vorn's own value stays off every process list.
      {"--env NAME", "exec", false, 0, false, {"HOME"}, 10, "exec", false, false},
      {"--env NAME -I", "exec", true, 0, false, {"A=1", "HOME"}, 10, "exec-stdin", false, false},
      {"--env NAME --sh", "sh", false, 0, false, {"HOME"}, 10, "sh", false, false},
      {"--env NAME=VALUE", "exec", false, 0, false, {"A=1"}, 10, "exec-null", true, true},
      {"--env NAME= -I", "exec", true, 0, false, {"A="}, 10, "exec-guarded", true, true},
      // Where the text is forced, the own value is refused (ownValueRefusal).
      {"--env NAME -t", "exec", false, 1, true, {"HOME"}, 10, "exec-tty", true, false},
      {"--env NAME -I from a terminal", "exec", true, 0, true, {"HOME"}, 10, "exec-stdin", true, false},
  };
  for (const Case& c : cases) {
    CommandLine line;
    line.mode = c.mode;
    line.forwardStdin = c.stdinForwarded;
    line.terminal = c.terminal;
    line.environment = c.environment;
    line.commandLimit = kLimit;
    std::vector<std::string> asked;
    const Transport got = chooseTransport(line, c.inputIsTerminal, [&](FrameMode mode) {
      asked.push_back(frameModeName(mode));
      return c.textBytes;
    });
    EXPECT_EQ(frameModeName(got.mode), c.wantMode) << c.label;
    EXPECT_EQ(got.inCommandText, c.wantInCommandText) << c.label;
    EXPECT_EQ(got.guarded, c.wantGuarded) << c.label;
    // The size asked for is that of the frame that would travel guarded.
    if (c.wantGuarded) {
      EXPECT_EQ(asked, std::vector<std::string>{std::string(c.wantMode)}) << c.label;
    }
    EXPECT_LE(asked.size(), 1u) << c.label;
  }
}

// The size that decides is the real text's: the finder line or --vornd and
// the frame's words, each behind a blank, at the limit and one byte over.
TEST(CommandTextTest, AFrameThatFitsExactlyTravelsInTheText) {
  for (const std::string_view vornd : {"vornd", "bin/vornd"}) {
    for (const std::size_t wordBytes : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5000}}) {
      const std::string word(wordBytes, 'w');
      CommandLine line;
      line.vorndPath = vornd;
      line.command = {"echo", word};
      const TextBytesWith real = [&](FrameMode mode) {
        return commandTextBytesWith(vornd, frameCommand(line.command, mode, {}).size());
      };
      const std::string frame = frameCommand(line.command, {.input = FrameMode::Input::empty}, {});
      const std::size_t bytes = commandTextBytes(remoteCommand(vornd, frame, true));
      EXPECT_EQ(real({.input = FrameMode::Input::empty}), bytes) << vornd << " " << wordBytes;
      line.commandLimit = bytes;
      EXPECT_TRUE(chooseTransport(line, false, real).guarded) << vornd << " " << wordBytes;
      line.commandLimit = bytes - 1;
      EXPECT_FALSE(chooseTransport(line, false, real).inCommandText) << vornd << " " << wordBytes;
    }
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
