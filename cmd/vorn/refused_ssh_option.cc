#include "cmd/vorn/refused_ssh_option.h"

#include <array>
#include <string>

namespace vorn {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::size_t skipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && isBlank(text[i])) ++i;
  return i;
}

// One token as ssh's strdelim takes it from `text` at `at`, which moves
// behind it: up to a blank or "=" (one "=" and the blanks around it are
// skipped); a double quote mark inside drops out and the token runs to the
// next one, blanks and "=" included. Nothing when a quote is not closed.
std::optional<std::string> sshToken(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  const std::size_t stop = text.find_first_of(" \t\r\n\"=", start);
  if (stop == std::string_view::npos) {
    at = text.size();
    return std::string(text.substr(start));
  }
  if (text[stop] == '"') {
    const std::size_t close = text.find('"', stop + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string token(text.substr(start, stop - start));
    token.append(text.substr(stop + 1, close - stop - 1));
    at = skipBlanks(text, close + 1);
    return token;
  }
  const bool equals = text[stop] == '=';
  at = skipBlanks(text, stop + 1);
  if (!equals && at < text.size() && text[at] == '=') at = skipBlanks(text, at + 1);
  return std::string(text.substr(start, stop - start));
}

// The keyword as ssh reads it: a first empty token (leading blanks or "=")
// gives way to the next.
std::string sshKeyword(std::string_view text) {
  std::size_t at = 0;
  std::optional<std::string> keyword = sshToken(text, at);
  if (keyword && keyword->empty() && at < text.size()) keyword = sshToken(text, at);
  return keyword.value_or("");
}

// The keyword with every quote mark dropped, behind blanks and "=".
std::string unquotedKeyword(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size() && (isBlank(text[i]) || text[i] == '=' || text[i] == '"' || text[i] == '\'')) ++i;
  for (; i < text.size() && !isBlank(text[i]) && text[i] != '='; ++i) {
    if (text[i] != '"' && text[i] != '\'') out.push_back(text[i]);
  }
  return out;
}

// "KEYWORD VALUE" or "KEYWORD=VALUE", blanks around, no quote anywhere: the
// value, which every ssh reads the same way. Nothing otherwise.
std::optional<std::string_view> plainValue(std::string_view text) {
  if (text.find_first_of("\"'\\") != std::string_view::npos) return std::nullopt;
  std::size_t i = skipBlanks(text, 0);
  if (i < text.size() && text[i] == '=') i = skipBlanks(text, i + 1);
  while (i < text.size() && !isBlank(text[i]) && text[i] != '=') ++i;
  i = skipBlanks(text, i);
  if (i < text.size() && text[i] == '=') i = skipBlanks(text, i + 1);
  std::string_view value = text.substr(i);
  while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
  if (value.find_first_of(" \t\r\n=") != std::string_view::npos) return std::nullopt;
  return value;
}

constexpr std::string_view kLocalCommand = "runs a local command: set it in ssh_config, or use -J";

struct Keyword {
  std::string_view name;
  std::array<std::string_view, 2> harmless;  // values that change nothing here; empty: none does
  std::string_view why;
};

constexpr std::array<Keyword, 7> kRefused = {{
    {"ProxyCommand", {"none", ""}, kLocalCommand},
    {"LocalCommand", {"none", ""}, kLocalCommand},
    {"KnownHostsCommand", {"none", ""}, kLocalCommand},
    {"XAuthLocation", {"", ""}, kLocalCommand},
    {"PermitLocalCommand", {"no", "false"}, kLocalCommand},
    {"ForkAfterAuthentication",
     {"no", "false"},
     "sends ssh to the background, where vorn could not pass on the command's status"},
    {"SessionType", {"default", ""}, "runs no command or a subsystem, and vorn is there to run a command"},
}};

}  // namespace

std::optional<RefusedOption> refusedSshOption(std::string_view option) {
  const std::string asSsh = sshKeyword(option);
  const std::string unquoted = unquotedKeyword(option);
  for (const Keyword& keyword : kRefused) {
    if (!sameIgnoringCase(asSsh, keyword.name) && !sameIgnoringCase(unquoted, keyword.name)) continue;
    const std::optional<std::string_view> value = plainValue(option);
    for (const std::string_view harmless : keyword.harmless) {
      if (value && !harmless.empty() && sameIgnoringCase(*value, harmless)) return std::nullopt;
    }
    return RefusedOption{keyword.name, keyword.why};
  }
  return std::nullopt;
}

}  // namespace vorn
