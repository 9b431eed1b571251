// The front of the client: its command line turned into what to run where.
// Pure code: it reads nothing but the words it is given.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmd/vorn/ssh/local_path.h"
#include "netstring/modes.h"

namespace vorn {

// The remote command when none is named: vornd on the login's search path.
inline constexpr std::string_view kDefaultVorndPath = "vornd";

// The longest command text Dropbear takes (longer ones drop the connection);
// OpenSSH and tinysshd take more.
inline constexpr std::size_t kDefaultCommandLimit = 9000;

// The longest command text any server can hand its login shell: the shell
// gets it as the one argument behind -c, and Linux takes no argument over
// 131072 bytes with its zero byte (MAX_ARG_STRLEN). A larger --command-limit
// would let the system refuse a text that vorn let through.
inline constexpr std::size_t kMostCommandLimit = 131071;

struct CommandLine {
  std::string_view mode = modes::exec;              // modes::exec or modes::sh
  bool forwardStdin = false;                        // the client's standard input becomes the command's
  bool noVornd = false;                             // the host's sh decodes and runs the command (no_vornd.h)
  bool noInput = false;                             // -n: ssh reads no input, where vorn does not feed it itself
  int terminal = 0;                                 // how often -t was given: 1 asks ssh for a terminal, 2 forces one
  std::size_t commandLimit = kDefaultCommandLimit;  // the longest remote command text sent
  // ssh's own options as words for ssh's command line, in the order given:
  // each flag a word of its own ("-v"), each option with a value two ("-p",
  // "2222"), whichever way it was written.
  std::vector<std::string> sshArgs;
  std::vector<std::string_view> configFiles = {};  // each -F FILE, in order, also in sshArgs
  // Every value that names a local path or socket (-F, -i, -S, -o with a
  // path keyword), in order, for the caller to check (local_path.h).
  std::vector<LocalPathValue> localPaths = {};
  std::string_view vorndPath = kDefaultVorndPath;  // the remote command that ssh asks for
  std::string_view host;                           // one word, unchanged, whatever its form
  std::vector<std::string_view> command;           // may be empty (a last "--")
  std::vector<std::string_view> environment = {};  // each --env word, in order (settings_options.h)
  std::optional<std::string_view> directory = {};  // the last --cd
  // vorn --install HOST (install.h): put a vornd on the host, run nothing.
  bool install = false;
  std::optional<std::string_view> vorndDir = {};  // --vornd-dir: where the vornds at hand are
};

// Asked for by --help or --version, alone: the whole text for standard
// output. The client writes it, starts nothing and ends with 0.
struct Information {
  std::string text;
};

// A command line that gives nothing to run: the whole text for standard
// error, one line or two (the reason and the usage line), newlines included.
// The client ends with 1.
struct Misuse {
  std::string text;
};

// A command line that vorn understands and will not run, as it asks for what
// vorn does not do (an option that runs a local program, a tunnel, ...): the
// one line for standard error, with its reason and no usage line. The client
// ends with 1.
struct Refusal {
  std::string text;
};

// Reads the arguments behind argument 0, from the left, as ssh reads its own:
// every option stands in front of the host, in any order; short options group
// behind one "-" ("-4Cv"); an option's value is the rest of its word or the
// next word ("-p2222", "-p 2222"), whatever it is. vorn's own options:
//   --sh             sh mode
//   -I, --stdin      forward the client's standard input
//   --vornd PATH     the remote command (also --vornd=PATH)
//   --no-vornd       no vornd on the host: its sh runs the command
//   --env NAME=V     a variable of the command, or NAME alone (repeatable)
//   --cd DIR         the command's directory (the last one counts)
//   -t               a terminal for the command (repeatable: -tt forces one)
//   --command-limit BYTES (also --command-limit=BYTES)
//                    the longest remote command text, a decimal from 1 up
//   --install        put a vornd on the host; no command words
//   --vornd-dir DIR  the vornds at hand for --install (also --vornd-dir=DIR)
//   -h, --help       Information: the usage line and one line per option
//   -V, --version    Information: "vorn" and the version
//   --               ends the options
// ssh's options are taken for ssh (-o OPTION checked by refusedSshOption of
// ssh_keywords.h; -F, -i, -S and the path keywords' values noted in
// localPaths for the caller to check; -l and -J in the grammar of user and
// host names), -n is
// noted, -2 is dropped (ssh accepts and ignores it), and the options that run
// no command, tunnel, write a local log or print ssh's configuration are a
// Refusal with their reason. Help and
// version are given only when they are the only word, so that no command line
// that names something to run ends with 0 without running it. The first word
// that does not begin with "-" is the host; every other word beginning with
// "-" is a Misuse; the first option that fails decides. The command words are
// all words behind the host, except that a "--" right behind the host is
// dropped; a later "--" is a command word like any other.
std::variant<CommandLine, Information, Misuse, Refusal> parseCommandLine(std::span<const std::string_view> args);

// Every ssh (OpenSSH's, Dropbear's dbclient) would read a host word that
// begins with "-" as an option, one that can run a local command, and ssh
// accepts no such host name anyway. Such a word is the host only behind
// "--". Yields the text of the refusal, or nothing for a host that ssh takes
// as a host.
std::optional<std::string> hostRefusal(std::string_view host);

}  // namespace vorn
