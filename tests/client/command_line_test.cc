// The client's command line as a table: words in, mode, host and command
// words out, or the misuse that ends the client.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmd/vorn/command_line.h"

namespace vorn {
namespace {

using Words = std::vector<std::string_view>;

std::string show(const Words& words) {
  std::string out;
  for (std::string_view w : words) out.append("[").append(w).append("]");
  return out.empty() ? "(none)" : out;
}

TEST(CommandLineTest, YieldsModeHostAndCommand) {
  struct Case {
    Words args;
    std::string_view mode;
    std::string_view host;
    Words command;
  };
  const std::vector<Case> cases = {
      {{"H", "ls", "-l", "/tmp"}, "exec", "H", {"ls", "-l", "/tmp"}},
      {{"--sh", "H", "echo", "hi"}, "sh", "H", {"echo", "hi"}},
      {{"--sh", "--sh", "H", "ls"}, "sh", "H", {"ls"}},
      {{"--shell", "H", "ls"}, "exec", "H", {"ls"}},
      {{"--verbose", "--sh", "H", "ls"}, "sh", "H", {"ls"}},
      {{"-sh", "H", "ls"}, "exec", "-sh", {"H", "ls"}},
      {{"H", "--sh", "ls"}, "exec", "H", {"--sh", "ls"}},
      {{"--", "H", "ls"}, "exec", "H", {"ls"}},
      {{"--", "--sh", "H", "ls"}, "exec", "--sh", {"H", "ls"}},
      {{"--", "--", "ls"}, "exec", "--", {"ls"}},
      {{"--", "--"}, "exec", "--", {}},
      {{"H", "--", "ls", "-l"}, "exec", "H", {"ls", "-l"}},
      // Only a "--" right behind the host separates; a later one is a word.
      {{"H", "ls", "--", "-l"}, "exec", "H", {"ls", "--", "-l"}},
      {{"H", "a", "b", "--", "c"}, "exec", "H", {"a", "b", "--", "c"}},
      {{"H", "--", "ls", "--", "x"}, "exec", "H", {"ls", "--", "x"}},
      {{"H", "rm", "-rf", "--", "$dir"}, "exec", "H", {"rm", "-rf", "--", "$dir"}},
      {{"--sh", "H", "grep", "--", "-v", "f"}, "sh", "H", {"grep", "--", "-v", "f"}},
      {{"H", "--", "--"}, "exec", "H", {"--"}},
      {{"H", "--"}, "exec", "H", {}},
      {{"H", "ls", "--"}, "exec", "H", {"ls", "--"}},
      {{"--", "--", "--", "ls"}, "exec", "--", {"--", "ls"}},
      {{"--sh", "H", "--"}, "sh", "H", {}},
      {{"", "ls"}, "exec", "", {"ls"}},
      {{"H", "ls", ""}, "exec", "H", {"ls", ""}},
      // Options that only look alike, and words compared byte for byte.
      {{"--sh=1", "---", "--help", "H", "x"}, "exec", "H", {"x"}},
      {{"-", "H", "x"}, "exec", "-", {"H", "x"}},
      {{"--sh", "-- ", "H", "x"}, "sh", "H", {"x"}},
      {{"H", "- -", "x"}, "exec", "H", {"- -", "x"}},
  };
  for (const Case& c : cases) {
    const std::variant<CommandLine, Misuse> parsed = parseCommandLine(c.args);
    const CommandLine* line = std::get_if<CommandLine>(&parsed);
    ASSERT_NE(line, nullptr) << show(c.args);
    EXPECT_EQ(line->mode, c.mode) << show(c.args);
    EXPECT_EQ(line->host, c.host) << show(c.args);
    EXPECT_EQ(show(line->command), show(c.command)) << show(c.args);
  }
}

TEST(CommandLineTest, MisuseEndsWithOneOfTwoLines) {
  const std::string usage = "Usage: vorn [--sh] <host> <command> [<arg> ...]\n";
  const std::string missing = "vorn: missing command arguments\n";
  const std::vector<std::pair<Words, std::string>> cases = {
      {{}, usage},
      {{"--sh"}, usage},
      {{"--verbose"}, usage},
      {{"--"}, usage},
      {{"--sh", "--"}, usage},
      {{"H"}, missing},
      {{"--sh", "H"}, missing},
      {{"--", "H"}, missing},
      {{"--", "--sh"}, missing},
      {{""}, missing},
  };
  for (const auto& [args, message] : cases) {
    const std::variant<CommandLine, Misuse> parsed = parseCommandLine(args);
    const Misuse* misuse = std::get_if<Misuse>(&parsed);
    ASSERT_NE(misuse, nullptr) << show(args);
    EXPECT_EQ(misuseMessage(*misuse), message) << show(args);
  }
}

TEST(CommandLineTest, AHostThatSshWouldReadAsAnOptionIsRefused) {
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"H", std::nullopt},
      {"", std::nullopt},
      {"user@h-1", std::nullopt},
      {"-", R"(host "-" begins with "-", and ssh would read it as an option)"},
      {"--", R"(host "--" begins with "-", and ssh would read it as an option)"},
      {"-sh", R"(host "-sh" begins with "-", and ssh would read it as an option)"},
      {"-oProxyCommand=x", R"(host "-oProxyCommand=x" begins with "-", and ssh would read it as an option)"},
      {"-J\t\xff", R"(host "-J\t\xff" begins with "-", and ssh would read it as an option)"},
  };
  for (const auto& [host, refusal] : cases) EXPECT_EQ(hostRefusal(host), refusal) << host;
}

TEST(CommandLineTest, AnEmptyWordCannotBeSentInExecMode) {
  struct Case {
    std::string_view mode;
    Words command;
    std::optional<std::size_t> word;
  };
  const std::vector<Case> cases = {
      {"exec", {"ls", "-l"}, std::nullopt}, {"exec", {}, std::nullopt},      {"exec", {""}, 1},
      {"exec", {"echo", "", "hi", ""}, 2},  {"exec", {"echo", "hi", ""}, 3}, {"sh", {"echo", ""}, std::nullopt},
      {"sh", {""}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unsendableWord(CommandLine{c.mode, "H", c.command}), c.word) << c.mode << " " << show(c.command);
  }
}

}  // namespace
}  // namespace vorn
