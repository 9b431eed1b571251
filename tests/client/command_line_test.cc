// The client's command line as a table: words in; mode, forwarded input, ssh
// options, host and command words out, or what the client prints instead.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "common/version.h"

namespace vorn {
namespace {

using Words = std::vector<std::string_view>;

std::string show(const Words& words) {
  std::string out;
  for (std::string_view w : words) out.append("[").append(w).append("]");
  return out.empty() ? "(none)" : out;
}

// What a parse yields, as one line of text, so that a table row states it
// whole and a failure shows both sides.
std::string describe(const std::variant<CommandLine, Information, Misuse>& parsed) {
  // Of the help only its first line, the usage line; the rest is checked on its own.
  if (const Information* information = std::get_if<Information>(&parsed)) {
    return "prints " + information->text.substr(0, information->text.find('\n') + 1);
  }
  if (const Misuse* misuse = std::get_if<Misuse>(&parsed)) return "refuses " + misuse->text;
  const CommandLine& line = std::get<CommandLine>(parsed);
  std::string settings;
  if (line.terminal > 0) settings += "terminal " + std::to_string(line.terminal) + " ";
  if (line.commandLimit != kDefaultCommandLimit) settings += "limit " + std::to_string(line.commandLimit) + " ";
  return settings + std::string(line.mode) + (line.forwardStdin ? " stdin" : "") + " ssh" + show(line.sshOptions) + " host[" +
         std::string(line.host) + "] " + show(line.command);
}

std::string runs(std::string_view mode, std::string_view host, const Words& command, const Words& ssh = {},
                 bool forwardStdin = false) {
  return std::string(mode) + (forwardStdin ? " stdin" : "") + " ssh" + show(ssh) + " host[" + std::string(host) + "] " +
         show(command);
}
std::string runsWithStdin(std::string_view mode, std::string_view host, const Words& command, const Words& ssh = {}) {
  return runs(mode, host, command, ssh, true);
}

TEST(CommandLineTest, TheWholeCommandLine) {
  const std::string usage = "Usage: vorn [options] <host> <command> [<arg> ...]\n";
  const std::string help = "prints " + usage;  // the first line of the help
  const std::string version = "prints vorn " + std::string(kVersion) + "\n";
  const std::string noHost = "refuses " + usage;
  const std::string missing = "refuses vorn: missing command arguments\n";
  const auto unknown = [&](const std::string& quoted) {
    return "refuses vorn: unknown option " + quoted + "\n" + usage;
  };
  const std::string noValue = "refuses vorn: option \"-o\" needs a value\n" + usage;
  const auto badLimit = [&](const std::string& quoted) {
    return "refuses vorn: option \"--command-limit\" needs a byte count from 1 up, not " + quoted + "\n" + usage;
  };
  struct Case {
    Words args;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      // Modes and forwarded input, in long and short form.
      {{"H", "ls", "-l", "/tmp"}, runs("exec", "H", {"ls", "-l", "/tmp"})},
      {{"--sh", "H", "echo", "hi"}, runs("sh", "H", {"echo", "hi"})},
      {{"--sh", "--sh", "H", "ls"}, runs("sh", "H", {"ls"})},
      {{"--stdin", "H", "cat"}, runsWithStdin("exec", "H", {"cat"})},
      {{"-I", "H", "cat"}, runsWithStdin("exec", "H", {"cat"})},
      {{"-I", "--sh", "H", "sort | uniq -c"}, runsWithStdin("sh", "H", {"sort | uniq -c"})},
      {{"--sh", "-I", "--stdin", "-II", "H", "x"}, runsWithStdin("sh", "H", {"x"})},
      // ssh options: as a separate word or joined, in order, any value.
      {{"-o", "Port=2222", "H", "ls"}, runs("exec", "H", {"ls"}, {"Port=2222"})},
      {{"-oPort=2222", "H", "ls"}, runs("exec", "H", {"ls"}, {"Port=2222"})},
      {{"-o", "Port=2222", "-o", "User=admin", "-oIdentityFile=~/.ssh/k", "H", "ls"},
       runs("exec", "H", {"ls"}, {"Port=2222", "User=admin", "IdentityFile=~/.ssh/k"})},
      {{"-o", "Port=1", "-o", "Port=2", "H", "ls"}, runs("exec", "H", {"ls"}, {"Port=1", "Port=2"})},
      {{"-o", "ProxyJump a b", "H", "ls"}, runs("exec", "H", {"ls"}, {"ProxyJump a b"})},
      {{"-o", "", "H", "ls"}, runs("exec", "H", {"ls"}, {""})},
      {{"-o", "-x", "H", "ls"}, runs("exec", "H", {"ls"}, {"-x"})},
      {{"-o", "--help", "H", "ls"}, runs("exec", "H", {"ls"}, {"--help"})},
      {{"-o", "--", "H", "ls"}, runs("exec", "H", {"ls"}, {"--"})},
      {{"-o", "Port=2", "--", "H", "ls"}, runs("exec", "H", {"ls"}, {"Port=2"})},
      {{"--sh", "-o", "Port=2", "-I", "H", "x"}, runsWithStdin("sh", "H", {"x"}, {"Port=2"})},
      // A terminal, asked for or forced, alone or grouped, with any mode.
      {{"-t", "H", "top"}, "terminal 1 " + runs("exec", "H", {"top"})},
      {{"-tt", "H", "top"}, "terminal 2 " + runs("exec", "H", {"top"})},
      {{"-t", "-t", "--sh", "H", "vim x"}, "terminal 2 " + runs("sh", "H", {"vim x"})},
      {{"-tIo", "Port=2", "H", "cat"}, "terminal 1 " + runsWithStdin("exec", "H", {"cat"}, {"Port=2"})},
      {{"-ot", "H", "ls"}, runs("exec", "H", {"ls"}, {"t"})},
      {{"H", "-t", "ls"}, runs("exec", "H", {"-t", "ls"})},
      // The limit of the remote command text: a separate word or behind "=".
      {{"--command-limit", "32000", "H", "ls"}, "limit 32000 " + runs("exec", "H", {"ls"})},
      {{"--command-limit=131071", "-t", "H", "ls"}, "terminal 1 limit 131071 " + runs("exec", "H", {"ls"})},
      {{"--command-limit", "0", "H", "ls"}, badLimit(R"("0")")},
      {{"--command-limit=", "H", "ls"}, badLimit(R"("")")},
      {{"--command-limit", "-5", "H", "ls"}, badLimit(R"("-5")")},
      {{"--command-limit", "9k", "H", "ls"}, badLimit(R"("9k")")},
      {{"--command-limit", "9999999999999999999", "H", "ls"}, badLimit(R"("9999999999999999999")")},
      {{"--command-limit"}, "refuses vorn: option \"--command-limit\" needs a value\n" + usage},
      {{"--command-limitx", "H", "ls"}, unknown(R"("--command-limitx")")},
      // Short options grouped behind one "-"; "o" takes the rest or the next word.
      {{"-Io", "Port=1", "H", "ls"}, runsWithStdin("exec", "H", {"ls"}, {"Port=1"})},
      {{"-IoPort=1", "H", "ls"}, runsWithStdin("exec", "H", {"ls"}, {"Port=1"})},
      {{"-oI", "H", "ls"}, runs("exec", "H", {"ls"}, {"I"})},
      {{"-ohV", "H", "ls"}, runs("exec", "H", {"ls"}, {"hV"})},
      // Behind the host every word is the command's, options or not.
      {{"H", "--sh", "ls"}, runs("exec", "H", {"--sh", "ls"})},
      {{"H", "-I", "cat"}, runs("exec", "H", {"-I", "cat"})},
      {{"H", "-o", "X"}, runs("exec", "H", {"-o", "X"})},
      {{"H", "--help"}, runs("exec", "H", {"--help"})},
      {{"H", "-V"}, runs("exec", "H", {"-V"})},
      {{"H", "--dry-run", "-x"}, runs("exec", "H", {"--dry-run", "-x"})},
      {{"H", "- -", "x"}, runs("exec", "H", {"- -", "x"})},
      // "--": ends the options; right behind the host it separates, later it is a word.
      {{"--", "H", "ls"}, runs("exec", "H", {"ls"})},
      {{"--sh", "--", "H", "ls"}, runs("sh", "H", {"ls"})},
      {{"--", "--sh", "H", "ls"}, runs("exec", "--sh", {"H", "ls"})},
      {{"--", "-x", "ls"}, runs("exec", "-x", {"ls"})},
      {{"--", "--", "ls"}, runs("exec", "--", {"ls"})},
      {{"--", "--", "--", "ls"}, runs("exec", "--", {"ls"})},
      {{"--", "--help", "ls"}, runs("exec", "--help", {"ls"})},
      {{"H", "--", "ls", "-l"}, runs("exec", "H", {"ls", "-l"})},
      {{"H", "ls", "--", "-l"}, runs("exec", "H", {"ls", "--", "-l"})},
      {{"H", "a", "b", "--", "c"}, runs("exec", "H", {"a", "b", "--", "c"})},
      {{"H", "--", "ls", "--", "x"}, runs("exec", "H", {"ls", "--", "x"})},
      {{"H", "rm", "-rf", "--", "$dir"}, runs("exec", "H", {"rm", "-rf", "--", "$dir"})},
      {{"--sh", "H", "grep", "--", "-v", "f"}, runs("sh", "H", {"grep", "--", "-v", "f"})},
      {{"H", "--", "--"}, runs("exec", "H", {"--"})},
      {{"H", "--"}, runs("exec", "H", {})},
      {{"H", "ls", "--"}, runs("exec", "H", {"ls", "--"})},
      {{"--sh", "H", "--"}, runs("sh", "H", {})},
      {{"", "ls"}, runs("exec", "", {"ls"})},
      {{"H", "ls", ""}, runs("exec", "H", {"ls", ""})},
      // Help and version, from anywhere in front of the host; the first
      // option that decides wins.
      {{"--help"}, help},
      {{"-h"}, help},
      {{"--help", "H", "ls"}, help},
      {{"--sh", "-I", "-o", "X", "--help", "H", "ls"}, help},
      {{"-Ih", "H", "ls"}, help},
      {{"-hV"}, help},
      {{"--help", "--version"}, help},
      {{"--help", "--bogus"}, help},
      {{"--help", "-o"}, help},
      {{"--version"}, version},
      {{"-V"}, version},
      {{"--sh", "-V", "H", "ls"}, version},
      {{"-Vh"}, version},
      {{"--version", "--help"}, version},
      // Unknown options, refused whole: no word beginning with "-" is
      // dropped or taken for the host.
      {{"--dry-run", "H", "touch", "/tmp/x"}, unknown(R"("--dry-run")")},
      {{"--shell", "H", "ls | wc -l"}, unknown(R"("--shell")")},
      {{"--sh=1", "H", "x"}, unknown(R"("--sh=1")")},
      {{"--stdin=yes", "H", "x"}, unknown(R"("--stdin=yes")")},
      {{"--SH", "H", "x"}, unknown(R"("--SH")")},
      {{"--help=1", "H", "x"}, unknown(R"("--help=1")")},
      {{"---", "H", "x"}, unknown(R"("---")")},
      {{"-- ", "H", "x"}, unknown(R"("-- ")")},
      {{"--verbose", "--sh", "H", "ls"}, unknown(R"("--verbose")")},
      {{"--sh", "--verbose"}, unknown(R"("--verbose")")},
      {{"--bogus", "--help"}, unknown(R"("--bogus")")},
      {{"-o", "X", "--bogus", "H", "ls"}, unknown(R"("--bogus")")},
      {{"-", "H", "x"}, unknown(R"("-")")},
      {{"-v", "H", "ls"}, unknown(R"("-v")")},
      {{"-i", "H", "ls"}, unknown(R"("-i")")},
      {{"-p", "2222", "H", "ls"}, unknown(R"("-p")")},
      {{"-sh", "H", "ls"}, unknown(R"("-s" in "-sh")")},
      {{"-Ix", "H", "ls"}, unknown(R"("-x" in "-Ix")")},
      {{"-I\xff", "H", "ls"}, unknown(R"("-\xff" in "-I\xff")")},
      {{"-\t", "H", "ls"}, unknown(R"("-\t")")},
      {{"-x", "-o"}, unknown(R"("-x")")},
      // An "-o" at the end has no value.
      {{"-o"}, noValue},
      {{"-I", "-o"}, noValue},
      {{"-Io"}, noValue},
      {{"--sh", "-o"}, noValue},
      {{"-o", "X", "-o"}, noValue},
      // Nothing to run: no host, or a host without command words.
      {{}, noHost},
      {{"--sh"}, noHost},
      {{"-I"}, noHost},
      {{"-o", "X"}, noHost},
      {{"--"}, noHost},
      {{"--sh", "--"}, noHost},
      {{"H"}, missing},
      {{"--sh", "H"}, missing},
      {{"-o", "X", "H"}, missing},
      {{"--", "H"}, missing},
      {{"--", "--sh"}, missing},
      {{"--", "--"}, missing},
      {{""}, missing},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(parseCommandLine(c.args)), c.outcome) << show(c.args);

  // The rest of the help: one line per option, each naming its words.
  const std::variant<CommandLine, Information, Misuse> parsed = parseCommandLine(Words{"--help"});
  ASSERT_TRUE(std::holds_alternative<Information>(parsed));
  std::vector<std::string> lines;
  for (std::string_view rest = std::get<Information>(parsed).text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    ASSERT_NE(end, std::string_view::npos) << "the help ends without a newline";
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  const std::vector<std::string> optionLines = {"  --sh ",       "  -I, --stdin ",   "  -o OPTION ",
                                                "  -t ",         "  --command-limit BYTES ",
                                                "  -h, --help ", "  -V, --version ", "  -- "};
  ASSERT_EQ(lines.size(), 1 + optionLines.size());
  for (std::size_t i = 0; i < optionLines.size(); ++i) {
    EXPECT_TRUE(lines[i + 1].starts_with(optionLines[i])) << lines[i + 1];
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
    EXPECT_EQ(unsendableWord(CommandLine{
                  .mode = c.mode, .forwardStdin = false, .sshOptions = {}, .host = "H", .command = c.command}),
              c.word)
        << c.mode << " " << show(c.command);
  }
}

}  // namespace
}  // namespace vorn
