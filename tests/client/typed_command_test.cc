// The commands vorn prints for the user to type: a real shell reads each
// one back into exactly the words it was built from.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorn/typed_command.h"

namespace vorn {
namespace {

// What SHELL makes of "printf '<%s>' LINE": each word it reads, bracketed.
std::string readBack(const std::string& shell, const std::string& line) {
  const std::string script = "printf '<%s>' " + line;
  std::string quoted = "'";
  for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* pipe = ::popen((shell + " -c " + quoted).c_str(), "r");
  if (pipe == nullptr) return "(no " + shell + ")";
  std::string out;
  char chunk[256];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  const int status = ::pclose(pipe);
  return status == 0 ? out : out + "(status " + std::to_string(status) + ")";
}

TEST(TypedCommand, EveryShellReadsBackTheWords) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"vorn", "--install", "--", "web1"},
      {"vorn", "-o", "User=a b", "--", "it's"},
      {"vorn", "-o", "ConnectTimeout=30", "=x", "a=~/b", "--", "h"},
      {"vorn", "-F", "", "--", "~h", "$HOME", "*", "a\\b", "\"q\"", "`x`", "!1", "%self", "é"},
      {"vorn", "--no-vornd", "-p", "2222", "--", "user@host", "chmod", "go-w", ".local/lib"},
  };
  for (const std::vector<std::string_view>& words : cases) {
    const std::optional<std::string> line = typedCommand(words);
    ASSERT_TRUE(line) << words.at(1);
    std::string want;
    for (const std::string_view word : words) want.append("<").append(word).append(">");
    for (const std::string shell : {"sh", "bash", "dash", "zsh"}) {
      EXPECT_EQ(readBack(shell, *line), want) << shell << ": " << *line;
    }
  }
  // Plain words stay as they are, so the line reads as the user would type it.
  EXPECT_EQ(typedCommand(std::vector<std::string_view>{"vorn", "--install", "-p", "22", "--", "h1"}),
            "vorn --install -p 22 -- h1");
  EXPECT_EQ(typedCommand(std::vector<std::string_view>{"-o", "Port=22", "=x"}), "-o Port=22 '=x'");
}

TEST(TypedCommand, AControlByteGivesNoLine) {
  for (const std::string_view word : std::vector<std::string_view>{"a\nb", "\x1b[2J", "\x7f", std::string_view("a\0b", 3)}) {
    EXPECT_EQ(typedCommand(std::vector<std::string_view>{"vorn", word}), std::nullopt);
  }
}

}  // namespace
}  // namespace vorn
