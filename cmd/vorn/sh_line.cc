#include "cmd/vorn/sh_line.h"

#include "common/quote.h"

namespace vorn {

bool isShellPlainWord(std::string_view word) {
  if (word.empty() || word.front() == '%') return false;
  for (const char c : word) {
    if (!isShellPlain(c)) return false;
  }
  return true;
}

std::optional<std::string> shScriptFault(std::string_view script) {
  for (const char c : script) {
    // Only printable ASCII and the blank: a tab, a control byte or a byte
    // of another encoding is something no login shell is asked to carry.
    const bool printable = c >= ' ' && c <= '~';
    if (!printable || c == '\'' || c == '!' || c == '\\') {
      return "the sh script holds " + quote(std::string_view(&c, 1)) + ", which some login shell would change";
    }
  }
  return std::nullopt;
}

std::optional<std::string> shLine(std::string_view script, std::string_view name, std::span<const std::string> words) {
  if (shScriptFault(script) || !isShellPlainWord(name)) return std::nullopt;
  std::string line = "sh -c '";
  line.append(script).append("' ").append(name);
  for (const std::string& word : words) {
    if (!isShellPlainWord(word)) return std::nullopt;
    line.append(" ").append(word);
  }
  return line;
}

}  // namespace vorn
