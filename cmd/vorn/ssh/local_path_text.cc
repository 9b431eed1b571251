// The pure half of local_path.h: what ssh makes of a value's name, and what
// a known-hosts file holds.
#include <array>

#include "cmd/vorn/ssh/local_path.h"
#include "common/quote.h"

namespace vorn {
namespace {

// The tokens ssh fills in for a connection (ssh_config(5), TOKENS); "%d" is
// the home and "%%" a "%", read apart.
constexpr std::string_view kConnectionTokens = "CLhijklnpru";
// Those that ssh fills from the host word, the user or the jump hosts: a host
// word with a "/" would move the path into another directory.
constexpr std::string_view kHostTokens = "hjknr";

// Tests the alphabet only, one character at a time; where "=" stands and how long the word is are
// not checked here.
bool isBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// Host patterns, plain or hashed ("|1|SALT|HASH"), with ports in brackets.
bool isHostPatternChar(char c) {
  // The base64 set is let in because a hashed name's salt and hash use it. Neither "@" nor a quote
  // mark passes, so an unknown "@marker" or an option such as command="..." fails here.
  return isBase64(c) || std::string_view(".:_-*?![],|").find(c) != std::string_view::npos;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out;
  for (const char c : text) out.push_back(lower(c));
  return out;
}

// The options of an authorized_keys line that take no value: such a line
// ("restrict ssh-ed25519 AAAA...") would read as a known-hosts line.
bool isAuthorizedKeysOption(std::string_view pattern) {
  constexpr std::array<std::string_view, 15> options = {
      "agent-forwarding", "cert-authority", "no-agent-forwarding", "no-port-forwarding", "no-pty",
      "no-user-rc",       "no-x11-forwarding", "port-forwarding", "pty", "restrict",
      "user-rc",          "x11-forwarding",    "no-touch-required", "verify-required", "touch-required",
  };
  // sshd ignores case in option names, so "Restrict" has to match as well.
  const std::string name = lowered(pattern);
  for (const std::string_view option : options) {
    if (name == option) return true;
  }
  return false;
}

bool isKeyType(std::string_view word) {
  constexpr std::array<std::string_view, 10> types = {
      "ssh-ed25519",         "ssh-rsa",
      "ssh-dss",             "ecdsa-sha2-nistp256",
      "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
      "sk-ssh-ed25519@openssh.com", "sk-ecdsa-sha2-nistp256@openssh.com",
      "ssh-xmss@openssh.com", "ssh-ed448",
  };
  std::string_view base = word;
  if (base.ends_with("-cert-v01@openssh.com")) base.remove_suffix(std::string_view("-cert-v01@openssh.com").size());
  for (const std::string_view type : types) {
    if (word == type || base == type || (std::string(base) + "@openssh.com") == type) return true;
  }
  return false;
}

// Cuts the next word off the front of `line`, so repeated calls walk through the fields. An empty
// result means that no word is left.
std::string_view nextWord(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end);
  return word;
}

// One line: nothing to say (blank, comment), a key line, or neither.
enum class LineKind { nothing, key, other };

LineKind kindOf(std::string_view line) {
  // The text is split at "\n" alone, so a CRLF file leaves a "\r" that would spoil the last word.
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string_view rest = line;
  std::string_view hosts = nextWord(rest);
  if (hosts.empty() || hosts.front() == '#') return LineKind::nothing;
  if (hosts == "@cert-authority" || hosts == "@revoked") hosts = nextWord(rest);
  const std::string_view type = nextWord(rest);
  const std::string_view key = nextWord(rest);
  // Missing fields come back from nextWord as empty words, so a line that is too short, or a
  // marker with nothing behind it, ends here.
  if (hosts.empty() || !isKeyType(type) || key.size() < 16) return LineKind::other;
  for (const char c : hosts) {
    if (!isHostPatternChar(c)) return LineKind::other;
  }
  for (const char c : key) {
    if (!isBase64(c)) return LineKind::other;
  }
  // Each pattern of the comma list is looked at, since one option name is enough to make the line
  // ambiguous: "host,pty" is refused. At the last pattern `comma` is the size, so `at` moves past
  // it and the loop ends.
  for (std::size_t at = 0; at <= hosts.size();) {
    const std::size_t comma = std::min(hosts.find(',', at), hosts.size());
    std::string_view pattern = hosts.substr(at, comma - at);
    if (pattern.starts_with('!')) pattern.remove_prefix(1);
    if (isAuthorizedKeysOption(pattern)) return LineKind::other;
    at = comma + 1;
  }
  return LineKind::key;
}

}  // namespace

// One line of another kind rejects the whole text. Empty text, or comments alone, is no
// known-hosts file either, because no key was seen.
bool isKnownHostsText(std::string_view text) {
  bool key = false;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const LineKind kind = kindOf(text.substr(0, end));
    if (kind == LineKind::other) return false;
    key = key || kind == LineKind::key;
    // The last line may lack its "\n"; then `end` is already the size, and one more would be out
    // of range.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return key;
}

std::variant<SshPathText, std::string> readSshPath(const LocalPathValue& value, std::string_view home,
                                                   std::string_view hostWord) {
  const std::string_view v = value.value;
  // ssh reads -F's name as it stands.
  const SshExpands expands = value.use == LocalPathUse::configFile ? SshExpands::nothing : value.expands;
  if (v.empty()) return std::string("names no file");
  if (v.front() == '$' || v.find("${") != std::string_view::npos) {
    return std::string("holds \"$\", which ssh may read as an environment variable: give the path itself");
  }
  std::string path;
  std::size_t at = 0;
  if (v.front() == '~') {
    if (expands == SshExpands::nothing) {
      return std::string("begins with \"~\", which ssh does not read as your home here: give the whole path");
    }
    if (v.size() > 1 && v[1] != '/') {
      return std::string("names another home (~NAME): give the whole path");
    }
    if (home.empty()) return std::string("begins with \"~\", and your home is not known");
    path.assign(home);
    // Only the "~" is skipped and its slash stays: with home "/home/u", "~/.ssh/id" gives
    // "/home/u/.ssh/id". A lone "~" gives the home itself.
    at = 1;
  } else if (expands == SshExpands::tildeAndTokens && v.starts_with("%d/")) {
    if (home.empty()) return std::string("begins with \"%d\", and your home is not known");
    path.assign(home);
    // "%d" is taken only here, at the front; the loop below refuses it anywhere else, as it is not
    // among the connection tokens.
    at = 2;
  }
  const std::string_view rest = v.substr(at);
  // A config file's name may hold "%", which stays as it is; for other uses that expand no tokens,
  // a "%" is refused.
  const bool literal = value.use == LocalPathUse::configFile;
  if (!literal && expands != SshExpands::tildeAndTokens && rest.find('%') != std::string_view::npos) {
    return std::string("holds \"%\", which ssh may read as a token here: give the path without it");
  }
  if (literal || expands != SshExpands::tildeAndTokens) {
    path.append(rest);
    return SshPathText{std::move(path), false};
  }
  // An index into `rest`, not into `path`, whose length differs once the home is put in front or a
  // "%%" shrinks.
  const std::size_t lastPart = rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1;
  bool varies = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    const char token = i + 1 < rest.size() ? rest[i + 1] : '\0';
    ++i;
    // "%%" stands for the same character on every connection, so it may appear in a directory's
    // name too.
    if (token == '%') {
      path.push_back('%');
      continue;
    }
    const std::string name = token == '\0' ? "%" : std::string{'%', token};
    if (token == '\0' || kConnectionTokens.find(token) == std::string_view::npos) {
      return "holds " + quote(name) + ", which is no token ssh fills in here";
    }
    // In "/%h/id" the last part starts at 4 and the token's letter is at 2, so it is refused; in
    // "/.ssh/%h" they are 6 and 7, and it passes.
    if (i < lastPart) {
      return "holds " + quote(name) + " before its last part, where ssh would fill in a directory vorn cannot check";
    }
    if (kHostTokens.find(token) != std::string_view::npos && hostWord.find('/') != std::string_view::npos) {
      return "holds " + quote(name) + ", and the host word holds \"/\", which ssh would put into the path";
    }
    // The token adds nothing to `path`, so its last part is now incomplete and must be cut off
    // below.
    varies = true;
  }
  if (varies) {
    // Only the directory is known: the last part is made per connection.
    const std::size_t slash = path.rfind('/');
    // "/home/u/.ssh/cm-%C" gives "/home/u/.ssh", "/%h" gives "/", and "cm-%h", which has no slash,
    // gives the working directory.
    path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  }
  return SshPathText{std::move(path), varies};
}

}  // namespace vorn
