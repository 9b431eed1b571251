// Every keyword of ssh_config(5) that OpenSSH takes on its command line, each
// with what "-o KEYWORD=..." would do to a call: passed on to ssh, or refused
// with its reason. A keyword that is not in the table is refused: a newer ssh
// cannot slip one through.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cmd/vorn/ssh/local_path.h"

namespace vorn {

enum class KeywordClass {
  passedOn,          // the connection, the user, identities, host keys, algorithms, timeouts, ...
  runsLocalProgram,  // ssh would run a program of the caller's machine
  loadsLibrary,      // ssh would load a library into itself
  listensOrTunnels,  // ssh would listen on a port or tunnel traffic
  changesSession,    // ssh would run no command, another one, or give it no input
  configFileOnly,    // ssh takes it only in a config file
};

// The reasons, each written once: the letter options that do what a keyword
// does share its text.
namespace refusal_reasons {
inline constexpr std::string_view runsLocalProgram =
    "runs a local program: keep it in your own ssh config, or use -J for a jump host";
inline constexpr std::string_view loadsLibrary =
    "loads a library into ssh: a key provider belongs in your own ssh config";
inline constexpr std::string_view tunnels = "listens or tunnels, and vorn runs a command: tunnels are ssh's";
inline constexpr std::string_view background =
    "sends ssh to the background, where vorn could not pass on the command's status";
inline constexpr std::string_view noCommand =
    "runs no remote command, or a subsystem in its place, and vorn is there to run a command";
inline constexpr std::string_view noInput =
    "cuts ssh off from its input, which carries vorn's frame: -n is passed on where it can be";
inline constexpr std::string_view otherCommand = "replaces the remote command, which is vorn's";
inline constexpr std::string_view terminal = "decides on a terminal, which is vorn's -t";
inline constexpr std::string_view configFileOnly = "is taken by ssh only in a config file";
inline constexpr std::string_view notPassedOn = "is not one vorn passes on";
inline constexpr std::string_view hostName =
    "takes a host name only of A-Za-z0-9 and ._:-, not beginning with \"-\", so that no ProxyCommand or ProxyJump "
    "line can run it";
inline constexpr std::string_view userName = "takes a user name only of A-Za-z0-9 and ._@-, not beginning with \"-\"";
inline constexpr std::string_view jumpHosts =
    "takes only none or [user@]host[:port] hops separated by commas, in the characters of host and user names";
inline constexpr std::string_view yesNo = "takes only yes or no here: a socket to forward belongs in your own ssh config";
inline constexpr std::string_view variableNames =
    "takes only variable names spelled out (A-Za-z0-9_, a first - removes one): a pattern would send more than "
    "you named";
inline constexpr std::string_view pathWord =
    "names a local path, which vorn checks only as one word, plain or in one pair of double quotes";
}  // namespace refusal_reasons

// What the value of a keyword that is passed on may be (vorn(1)'s keyword
// table says it for each).
enum class ValueClass {
  any,             // ssh's own grammar; nothing of the caller's machine is named
  hostName,        // A-Za-z0-9 and ._:-: nothing a ProxyCommand or ProxyJump shell line would run
  userName,        // A-Za-z0-9 and ._@-
  jumpHosts,       // "none", or [user@]host[:port] hops in those characters, separated by commas
  yesNo,           // yes or no only: anything else names a local socket
  variableNames,   // names spelled out, no pattern
  file,            // a local file ssh reads (local_path.h)
  knownHostsFile,  // a local file ssh reads and adds host keys to
  socket,          // a local socket ssh connects to or makes
};

struct SshKeyword {
  std::string_view name;  // as ssh_config(5) spells it
  KeywordClass kind;
  // Values that keep a refused keyword harmless: the ones vorn itself pins
  // (pinned_ssh_options.h), and "RequestTTY no", which scp gives and which the
  // -T or -t that vorn puts first outweighs; empty: none does.
  std::array<std::string_view, 2> harmless = {};
  ValueClass value = ValueClass::any;
  // Values of a path keyword that name no path ("none"), or that ssh reads
  // as the caller's own default ("SSH_AUTH_SOCK"): nothing to check.
  std::array<std::string_view, 2> namesNoPath = {};
};

// The whole table, in ssh_config(5)'s order of topics.
std::span<const SshKeyword> sshKeywords();

// The entry for a keyword in any case; nothing for one that is not there.
const SshKeyword* findSshKeyword(std::string_view name);

// The reason for a class other than passedOn.
std::string_view reasonOf(const SshKeyword& keyword);

struct RefusedOption {
  std::string keyword;  // as ssh_config(5) spells it, or as given when the table lacks it
  std::string_view why;  // the rest of the refusal, behind the keyword
};

// For the text of one "-o" option, why the client refuses it; nothing for an
// option that it passes on.
// The keyword is read twice: as ssh's tokenizer reads it (up to a blank, "="
// or a closing quote, a double quote mark opening a quoted part anywhere in
// it), and with every quote mark dropped; each reading must name a keyword
// that is passed on, in any case. A harmless value counts only when the
// option holds no quote mark at all, so that no spelling that any ssh takes
// can slip by; this may refuse a spelling that ssh would only reject itself.
// The value's class is checked too: a value outside its grammar is refused,
// and a path or a name is taken only as one word, plain or whole in one
// pair of double quotes.
std::optional<RefusedOption> refusedSshOption(std::string_view option);

// For an option that refusedSshOption passes, the local path its value
// names, for localPathRefusal(); nothing for other keywords and for a value
// that names no path.
std::optional<LocalPathValue> localPathOf(std::string_view option);

// The value grammars, for the letter options that take the same values
// (-l, -J): the reason for a refusal, or nothing.
std::optional<std::string_view> valueRefusal(ValueClass kind, std::string_view value);

}  // namespace vorn
