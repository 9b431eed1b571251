// Every option value that names a path or a socket on the caller's machine
// (-F, -i, -S, and the -o keywords whose value class is a file, a known-hosts
// file or a socket), checked by one rule before ssh starts: the path as the
// kernel resolves it, every link and ".." followed, leads through directories
// and links owned by the caller or root that nobody else may change (a
// sticky directory such as /tmp keeps others from renaming the caller's
// entries), to a file of the caller's or root's that only its owner may
// write, or /dev/null, or a socket of the caller's; never to a file that the
// kernel makes up for each reader (/proc, /sys). A name that does not exist
// yet, or whose last part holds ssh's % tokens, lies in a directory that
// nobody else may write to at all, where no one else can make it. So the
// name resolves to the same file when ssh opens it as when vorn checked it,
// unless the caller or root changes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn {

enum class LocalPathUse {
  configFile,  // -F: ssh's configuration; ssh reads neither ~ nor % in it, and "none" is no file
  readFile,    // a file ssh reads: IdentityFile, CertificateFile, GlobalKnownHostsFile, RevokedHostKeys
  knownHosts,  // UserKnownHostsFile: ssh reads it and may add a host key to it
  socket,      // -S, ControlPath, IdentityAgent: ssh connects to it, or makes it
};

// How ssh reads the value's name: which of ~ and its % tokens it replaces.
enum class SshExpands {
  nothing,         // taken as it stands; a leading "~" or any "%" is refused
  tilde,           // -i: a leading "~/" only; any "%" is refused
  tildeAndTokens,  // a leading "~/" or "%d/", "%%", and the tokens in the last part
};

struct LocalPathValue {
  std::string option;  // as the refusal names it: "-F", "-i", "ssh option \"IdentityFile\""
  std::string value;   // as given
  LocalPathUse use = LocalPathUse::readFile;
  SshExpands expands = SshExpands::nothing;
};

// The value as ssh reads it (pure: the home is given): the path to check,
// and whether its last part depends on the connection (a % token there).
struct SshPathText {
  std::string path;           // "" for a value that names nothing ("none")
  bool lastPartVaries = false;
};

// The reading, or the reason (without the option) why vorn cannot tell what
// ssh would open. `hostWord` is the call's host word: ssh puts it into %h,
// %n and %r, so those tokens are taken only when it holds no "/".
std::variant<SshPathText, std::string> readSshPath(const LocalPathValue& value, std::string_view home,
                                                   std::string_view hostWord);

// Whether `text` is a known-hosts file that holds at least one key: every
// line blank, a comment, or "[@marker] HOSTS KEYTYPE BASE64 [COMMENT]" with
// host patterns that no authorized_keys option spells.
bool isKnownHostsText(std::string_view text);

// The one-line refusal (without "vorn: "), or nothing when ssh may open
// what the value names. Reads the file system: run it from main.
std::optional<std::string> localPathRefusal(const LocalPathValue& value, std::string_view hostWord);

}  // namespace vorn
