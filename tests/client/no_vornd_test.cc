// The remote command text of --no-vornd, run as an ssh server runs it (the
// login shell with -c TEXT), with each POSIX sh first on the PATH: the
// command gets exactly its words, variables and directory. And what the text
// cannot carry is refused before anything runs.
#include "cmd/vorn/call/no_vornd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "netstring/modes.h"
#include "tests/support/process_runner.h"
#include "tests/support/temp_dir.h"

namespace vorn {
namespace {

const std::vector<std::string> kLoginShells = {"/bin/bash", "/bin/dash",     "/bin/zsh",    "/usr/bin/fish", "/usr/bin/tcsh",
                                               "/bin/csh",  "/usr/bin/rc",   "/bin/mksh",   "/bin/ksh93",
                                               "/bin/rbash"};
// Each becomes "sh" in a directory of its own, first on the PATH.
const std::vector<std::vector<std::string>> kShs = {{"dash", "/bin/dash"},   {"bash", "/bin/bash"},
                                                    {"busybox", "/bin/busybox"}, {"mksh", "/bin/mksh"},
                                                    {"posh", "/bin/posh"},   {"ksh93", "/bin/ksh93"}};

// The words every call must carry: every byte, and what some shell changes.
std::vector<std::string> hostileWords() {
  std::vector<std::string> words = {"", "-", "-x", "--", "%self", "%", "@", "!", "!!", "'", "\"", "''", "a b",
                                    "\n", "a\nb\n", "\\", "\\n", "$HOME", "`id`", "*", "~", "{a,b}", "\xff\xfe",
                                    "\xc3\x28", "\xe2\x82\xac", " lead", "trail\t"};
  std::string every;
  for (int i = 1; i < 256; ++i) every.push_back(static_cast<char>(i));
  words.push_back(every);
  return words;
}

std::vector<std::string> randomWords(std::mt19937& random, std::size_t count) {
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<std::size_t> size(0, 12);
  std::vector<std::string> words;
  for (std::size_t i = 0; i < count; ++i) {
    std::string word;
    for (std::size_t n = size(random); n > 0; --n) word.push_back(static_cast<char>(byte(random)));
    words.push_back(word);
  }
  return words;
}

struct Ran {
  std::string out;
  std::string err;
  int status;
};

class NoVorndText : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::vector<std::string>& sh : kShs) {
      const std::string dir = dir_.file(sh[0]);
      ::mkdir(dir.c_str(), 0755);
      ASSERT_EQ(::symlink(sh[1].c_str(), (dir + "/sh").c_str()), 0) << sh[1];
    }
  }

  // The text as every login shell runs it with every sh; each run must give
  // what the first gave, which is returned.
  Ran runEverywhere(const std::string& text, const std::string& cwd = "") {
    std::optional<Ran> first;
    for (const std::string& login : kLoginShells) {
      for (const std::vector<std::string>& sh : kShs) {
        testing::ProcessOptions options;
        options.program = login;
        options.argv = {login, "-c", text};
        options.env = std::vector<std::string>{"PATH=" + dir_.file(sh[0]) + ":/usr/bin:/bin", "HOME=/",
                                               "LC_ALL=C.UTF-8"};
        options.cwd = cwd;
        const testing::ProcessResult ran = testing::runProcess(options);
        const Ran got{ran.out, ran.err, ran.exitCode()};
        if (!first) {
          first = got;
          continue;
        }
        EXPECT_EQ(got.out, first->out) << login << " with sh " << sh[0];
        EXPECT_EQ(got.status, first->status) << login << " with sh " << sh[0] << ": " << got.err;
      }
    }
    return *first;
  }

  testing::TempDir dir_;
};

std::string bracketed(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += "[" + word + "]";
  return out;
}

// A command line's words are views: their bytes stay here for the test's run.
CommandLine lineOf(const std::vector<std::string>& words) {
  static std::deque<std::vector<std::string>> kept;
  const std::vector<std::string>& stored = kept.emplace_back(words);
  CommandLine line;
  line.commandLimit = 1 << 20;
  line.command.assign(stored.begin(), stored.end());
  return line;
}

TEST_F(NoVorndText, TheCommandGetsExactlyItsWords) {
  std::mt19937 random(20261221);
  for (std::vector<std::string> words : {hostileWords(), randomWords(random, 12), randomWords(random, 30)}) {
    words.insert(words.begin(), {"/usr/bin/printf", "[%s]"});
    Result<std::string> text = noVorndCommandText(lineOf(words), {});
    ASSERT_TRUE(text) << text.error().text();
    const Ran ran = runEverywhere(*text);
    EXPECT_EQ(ran.out, bracketed({words.begin() + 2, words.end()}));
    EXPECT_EQ(ran.status, 0) << ran.err;
  }
}

TEST_F(NoVorndText, ShModeVariablesAndDirectory) {
  const std::string odd = "d 'x\" $y\n!%self";
  ASSERT_EQ(::mkdir(dir_.file(odd).c_str(), 0755), 0);
  CommandLine line = lineOf({"printf '[%s]' \"$A\" \"$B\" \"$0\" \"$PWD\";", "/bin/pwd", "-P"});
  line.mode = modes::sh;
  OwnedSettings settings{{"A=a b\n'c'", "B=", "A=later"}, dir_.file(odd)};
  Result<std::string> text = noVorndCommandText(line, settings);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(runEverywhere(*text).out, "[later][][sh][" + dir_.file(odd) + "]" + dir_.file(odd) + "\n");

  // A relative directory is the login directory's, never CDPATH's or "-".
  ASSERT_EQ(::mkdir(dir_.file("-").c_str(), 0755), 0);
  settings = {{"CDPATH=/"}, "-"};
  line = lineOf({"/bin/pwd", "-P"});
  text = noVorndCommandText(line, settings);
  ASSERT_TRUE(text);
  EXPECT_EQ(runEverywhere(*text, dir_.path()).out, dir_.file("-") + "\n");
}

TEST_F(NoVorndText, FailuresRunNothingAndSaySo) {
  // A directory that is not there: status 1, sh's line, the command not run.
  OwnedSettings settings{{}, dir_.file("missing")};
  Result<std::string> text = noVorndCommandText(lineOf({"/usr/bin/touch", dir_.file("made")}), settings);
  ASSERT_TRUE(text);
  Ran ran = runEverywhere(*text);
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("missing"), std::string::npos) << ran.err;
  EXPECT_NE(::access(dir_.file("made").c_str(), F_OK), 0);

  // A program that is not there: vornd's own line and status 1, as a call
  // through vornd gives, in place of sh's 127 and its words.
  text = noVorndCommandText(lineOf({"no-such-program-here", "a"}), {});
  ASSERT_TRUE(text);
  ran = runEverywhere(*text);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "vornd: exec: \"no-such-program-here\": executable file not found in $PATH\n");

  // Found first through a relative PATH directory (an empty element): not
  // run, as vornd runs none, with vornd's line.
  dir_.write("tool", "#!/bin/sh\ntouch '" + dir_.file("made") + "'\n", 0755);
  text = noVorndCommandText(lineOf({"tool"}), {{"PATH=:/usr/bin:/bin"}, {}});
  ASSERT_TRUE(text);
  ran = runEverywhere(*text, dir_.path());
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "vornd: exec: \"tool\": cannot run executable found relative to current directory\n");
  EXPECT_NE(::access(dir_.file("made").c_str(), F_OK), 0);

  // The search's own variables never reach the command.
  text = noVorndCommandText(lineOf({"printenv", "n", "r", "d"}), {{"n=1", "r=2", "d=3"}, {}});
  ASSERT_TRUE(text);
  ran = runEverywhere(*text);
  EXPECT_EQ(ran.out, "1\n2\n3\n") << ran.err;
  EXPECT_EQ(ran.status, 0);
}

TEST(NoVorndRefusals, WhatTheTextCannotCarry) {
  struct Case {
    CommandLine line;
    OwnedSettings settings;
    std::string refusal;
  };
  CommandLine tight = lineOf({"echo", std::string(100, 'x')});
  tight.commandLimit = 150;
  Result<std::string> fits = noVorndCommandText(lineOf({"echo", std::string(100, 'x')}), {});
  ASSERT_TRUE(fits);
  std::vector<Case> cases = {
      {lineOf({}), {}, "missing command arguments"},
      {lineOf({"-x"}), {}, "--no-vornd cannot run a program whose name begins with \"-\""},
      {lineOf({"env"}), {{"A-B=1"}, {}},
       "--env \"A-B=1\": sh cannot export \"A-B\", and --no-vornd sets variables with sh's export"},
      {lineOf({"env"}), {{"1A=1"}, {}},
       "--env \"1A=1\": sh cannot export \"1A\", and --no-vornd sets variables with sh's export"},
      {tight, {}, "the command makes a remote command text of " + std::to_string(fits->size()) +
                      " bytes, over the limit of 150 (--command-limit raises it)"},
  };
  for (const Case& c : cases) {
    Result<std::string> text = noVorndCommandText(c.line, c.settings);
    ASSERT_FALSE(text) << c.refusal;
    EXPECT_EQ(text.error().text(), c.refusal);
  }
  // The limit is the text's own size: a text of exactly the limit goes.
  CommandLine exact = lineOf({"echo", std::string(100, 'x')});
  exact.commandLimit = fits->size();
  EXPECT_TRUE(noVorndCommandText(exact, {}));
  // sh mode: a first word with "-" is text for sh -c, not an option.
  CommandLine sh = lineOf({"-x"});
  sh.mode = modes::sh;
  EXPECT_TRUE(noVorndCommandText(sh, {}));
}

}  // namespace
}  // namespace vorn
