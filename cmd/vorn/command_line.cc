#include "cmd/vorn/command_line.h"

namespace vorn {

std::ptrdiff_t indexOf(std::span<const std::string_view> words, std::string_view word) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::variant<CommandLine, Misuse> parseCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  while (!args.empty() && args.front().starts_with("--")) {
    const std::string_view option = args.front();
    args = args.subspan(1);
    if (option == "--") break;
    if (option == "--sh") line.mode = "sh";
    // Any other "--" word is dropped without a word about it.
  }
  if (args.empty()) return Misuse::usage;

  const std::ptrdiff_t idx = indexOf(args, "--");
  if (idx < 0 && args.size() == 1) return Misuse::missingCommand;
  line.host = args.front();
  const std::span<const std::string_view> words =
      idx < 0 ? args.subspan(1) : args.subspan(static_cast<std::size_t>(idx) + 1);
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

std::optional<std::size_t> unsendableWord(const CommandLine& line) {
  if (line.mode != "exec") return std::nullopt;
  for (std::size_t i = 0; i < line.command.size(); ++i) {
    if (line.command[i].empty()) return i + 1;
  }
  return std::nullopt;
}

}  // namespace vorn
