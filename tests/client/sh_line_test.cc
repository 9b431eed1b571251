// The one sh line, checked by the login shells themselves: each gets the line
// as ssh's server gives it (SHELL -c TEXT) and must hand sh exactly the script
// and words that were built.
#include "cmd/vorn/sh_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"

namespace vorn {
namespace {

TEST(ShLine, PlainWordsAndScriptFaults) {
  struct Case {
    std::string_view word;
    bool plain;
  };
  for (const Case& c : std::vector<Case>{{"abc", true},
                                         {"A-z_.,:/+@-9", true},
                                         {"-x", true},
                                         {"a%self", true},
                                         {"%self", false},
                                         {"", false},
                                         {"a b", false},
                                         {"a~", false},
                                         {"$x", false},
                                         {"a=b", false},
                                         {"a\n", false}}) {
    EXPECT_EQ(isShellPlainWord(c.word), c.plain) << c.word;
  }
  for (const std::string_view bad : {"echo 'x'", "echo !!", "printf a\\\\n", "a\nb", "a\tb", "\xc3\xa9"}) {
    EXPECT_TRUE(shScriptFault(bad).has_value()) << bad;
    EXPECT_FALSE(shLine(bad, "sh", {}).has_value()) << bad;
  }
  EXPECT_FALSE(
      shScriptFault("x=\"$1\"; case $x in (*) printf \"%s\" \"$x\";; esac; : # & | ; < > ( ) { } ~").has_value());
  const std::vector<std::string> bad = {"ok", "%self"};
  EXPECT_FALSE(shLine("echo", "sh", bad).has_value());
  EXPECT_FALSE(shLine("echo", "%n", {}).has_value());
  const std::vector<std::string> words = {"a", "-b"};
  EXPECT_EQ(shLine("echo \"$@\"", "n", words), "sh -c 'echo \"$@\"' n a -b");
}

// Every login shell we know of, as the server would start it for a command.
const std::vector<std::vector<std::string>> kLoginShells = {
    {"/bin/bash"}, {"/bin/dash"},          {"/bin/zsh"},      {"/bin/ksh93"},    {"/bin/mksh"}, {"/usr/bin/yash"},
    {"/bin/posh"}, {"/bin/busybox", "sh"}, {"/usr/bin/fish"}, {"/usr/bin/tcsh"}, {"/bin/csh"},  {"/usr/bin/rc"},
    {"/bin/rbash"}};

std::string randomScriptText(std::mt19937& random, std::size_t size) {
  std::string text;
  std::uniform_int_distribution<int> byte(' ', '~');
  while (text.size() < size) {
    const char c = static_cast<char>(byte(random));
    if (c != '\'' && c != '!' && c != '\\') text.push_back(c);
  }
  return text;
}

std::string randomPlainWord(std::mt19937& random, std::size_t size) {
  constexpr std::string_view plain = "abcXYZ019_.,:/+%@-";
  std::uniform_int_distribution<std::size_t> at(0, plain.size() - 1);
  std::string word;
  while (word.size() < size) {
    const char c = plain[at(random)];
    if (!(word.empty() && c == '%')) word.push_back(c);
  }
  return word;
}

TEST(ShLine, EveryLoginShellHandsShTheScriptAndWords) {
  std::mt19937 random(20261221);
  for (int round = 0; round < 6; ++round) {
    // A random text of every character a script may hold, but the three that
    // sh itself reads inside double quotes: the login shell must pass it on
    // untouched. Those three are used for what they mean beside it.
    std::string text;
    for (const char c : randomScriptText(random, 80)) {
      if (c != '"' && c != '$' && c != '`') text.push_back(c);
    }
    const std::string script = "t=\"" + text + "\"; printf \"[%s]\" \"$t\" \"$0\" \"$@\" $(echo a) `echo b`";
    std::vector<std::string> words;
    for (int i = 0; i < 4; ++i) words.push_back(randomPlainWord(random, 1 + static_cast<std::size_t>(round * 3 + i)));
    const std::optional<std::string> line = shLine(script, "n0", words);
    ASSERT_TRUE(line.has_value()) << script;
    std::string expected = "[" + text + "][n0]";
    for (const std::string& word : words) expected += "[" + word + "]";
    expected += "[a][b]";
    for (const std::vector<std::string>& shell : kLoginShells) {
      std::vector<std::string> argv = shell;
      argv.push_back("-c");
      argv.push_back(*line);
      testing::ProcessOptions options;
      options.program = shell.front();
      options.argv = argv;
      options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=/"};
      const testing::ProcessResult ran = testing::runProcess(options);
      EXPECT_EQ(ran.out, expected) << shell.front() << " with " << *line << ": " << ran.err;
      EXPECT_EQ(ran.exitCode(), 0) << shell.front();
    }
  }
}

}  // namespace
}  // namespace vorn
