#include "cmd/vorn/command_line.h"

#include "common/quote.h"
#include "common/version.h"
#include "netstring/modes.h"

namespace vorn {
namespace {

constexpr std::string_view kUsage = "Usage: vorn [options] <host> <command> [<arg> ...]\n";

constexpr std::string_view kOptions =
    "  --sh           run the command words, joined with blanks, through the remote sh -c\n"
    "  -I, --stdin    send vorn's standard input to the command, to its end\n"
    "  -o OPTION      give ssh the option OPTION (as ssh -o OPTION); may be repeated\n"
    "  -t             give the command a terminal, as ssh -t does; -tt forces one\n"
    "  --command-limit BYTES  send a remote command text of up to BYTES (default 9000)\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end the options: the next word is the host\n";

Misuse misuse(std::string_view reason) {
  std::string text = "vorn: ";
  text.append(reason).append("\n").append(kUsage);
  return Misuse{std::move(text)};
}

// A byte count: decimal digits only, at least 1, no overflow.
std::optional<std::size_t> parseLimit(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

Information help() { return Information{std::string(kUsage) + std::string(kOptions)}; }
Information version() { return Information{"vorn " + std::string(kVersion) + "\n"}; }

}  // namespace

std::variant<CommandLine, Information, Misuse> parseCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  while (!args.empty() && args.front().starts_with("-")) {
    const std::string_view word = args.front();
    args = args.subspan(1);
    if (word == "--") break;
    if (word.starts_with("--")) {
      if (word == "--sh") {
        line.mode = modes::sh;
      } else if (word == "--stdin") {
        line.forwardStdin = true;
      } else if (word == "--command-limit" || word.starts_with("--command-limit=")) {
        std::string_view value;
        if (word.size() > 15) {
          value = word.substr(16);
        } else if (!args.empty()) {
          value = args.front();
          args = args.subspan(1);
        } else {
          return misuse("option \"--command-limit\" needs a value");
        }
        const std::optional<std::size_t> limit = parseLimit(value);
        if (!limit) return misuse("option \"--command-limit\" needs a byte count from 1 up, not " + quote(value));
        line.commandLimit = *limit;
      } else if (word == "--help") {
        return help();
      } else if (word == "--version") {
        return version();
      } else {
        return misuse("unknown option " + quote(word));
      }
      continue;
    }
    // Short options, one or more behind one "-"; a lone "-" names none.
    if (word.size() == 1) return misuse("unknown option " + quote(word));
    for (std::size_t i = 1; i < word.size(); ++i) {
      const char flag = word[i];
      if (flag == 'I') {
        line.forwardStdin = true;
      } else if (flag == 't') {
        ++line.terminal;
      } else if (flag == 'h') {
        return help();
      } else if (flag == 'V') {
        return version();
      } else if (flag == 'o') {
        if (i + 1 < word.size()) {
          line.sshOptions.push_back(word.substr(i + 1));
        } else if (!args.empty()) {
          line.sshOptions.push_back(args.front());
          args = args.subspan(1);
        } else {
          return misuse("option \"-o\" needs a value");
        }
        break;
      } else {
        const std::string flagWord = {'-', flag};
        if (word.size() == 2) return misuse("unknown option " + quote(flagWord));
        return misuse("unknown option " + quote(flagWord) + " in " + quote(word));
      }
    }
  }
  if (args.empty()) return Misuse{std::string(kUsage)};

  line.host = args.front();
  if (args.size() == 1) return Misuse{"vorn: missing command arguments\n"};
  std::span<const std::string_view> words = args.subspan(1);
  // Only a "--" right behind the host separates; any later one is a word of
  // the command, as in "vorn H rm -rf -- DIR".
  if (words.front() == "--") words = words.subspan(1);
  line.command.assign(words.begin(), words.end());
  return line;
}

std::optional<std::string> hostRefusal(std::string_view host) {
  if (!host.starts_with("-")) return std::nullopt;
  return "host " + quote(host) + " begins with \"-\", and ssh would read it as an option";
}

std::optional<std::size_t> unsendableWord(const CommandLine& line) {
  if (line.mode != modes::exec) return std::nullopt;
  for (std::size_t i = 0; i < line.command.size(); ++i) {
    if (line.command[i].empty()) return i + 1;
  }
  return std::nullopt;
}

}  // namespace vorn
