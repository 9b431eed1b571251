#include "cmd/vorn/command_line.h"

#include "common/quote.h"
#include "netstring/modes.h"

namespace vorn {

std::variant<CommandLine, Misuse> parseCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  while (!args.empty() && args.front().starts_with("--")) {
    const std::string_view option = args.front();
    args = args.subspan(1);
    if (option == "--") break;
    if (option == "--sh") line.mode = modes::sh;
    // Any other "--" word is dropped without a word about it.
  }
  if (args.empty()) return Misuse::usage;

  // A host "--" is left only when a second "--" followed the one that ended
  // the options: it stands for the host and the separator at once.
  line.host = args.front();
  const bool hostIsSeparator = line.host == "--";
  if (args.size() == 1 && !hostIsSeparator) return Misuse::missingCommand;
  std::span<const std::string_view> words = args.subspan(1);
  // Only a "--" right behind the host separates; any later one is a word of
  // the command, as in "vorn H rm -rf -- DIR".
  if (!hostIsSeparator && !words.empty() && words.front() == "--") words = words.subspan(1);
  line.command.assign(words.begin(), words.end());
  return line;
}

std::string_view misuseMessage(Misuse misuse) {
  switch (misuse) {
    case Misuse::usage: return "Usage: vorn [--sh] <host> <command> [<arg> ...]\n";
    case Misuse::missingCommand: break;
  }
  return "vorn: missing command arguments\n";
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
