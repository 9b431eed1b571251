#include "cmd/vorn/typed_command.h"

namespace vorn {
namespace {

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_.,:/+%@-").find(c) != std::string_view::npos;
}

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

}  // namespace

std::string typedWord(std::string_view word) {
  // "=" too, but not first, where zsh would expand "=NAME".
  bool plain = !word.empty() && word.front() != '=';
  for (const char c : word) plain = plain && (isPlain(c) || c == '=');
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::optional<std::string> typedCommand(std::span<const std::string_view> words) {
  std::string line;
  for (const std::string_view word : words) {
    for (const char c : word) {
      if (isControl(c)) return std::nullopt;
    }
    if (!line.empty()) line += ' ';
    line += typedWord(word);
  }
  return line;
}

}  // namespace vorn
