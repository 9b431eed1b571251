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

#include "netstring/modes.h"

namespace vorn {

// The longest command text Dropbear takes (longer ones drop the connection);
// OpenSSH and tinysshd take more.
inline constexpr std::size_t kDefaultCommandLimit = 9000;

struct CommandLine {
  std::string_view mode = modes::exec;       // modes::exec or modes::sh
  bool forwardStdin = false;                 // the client's standard input becomes the command's
  int terminal = 0;                          // how often -t was given: 1 asks ssh for a terminal, 2 forces one
  std::size_t commandLimit = kDefaultCommandLimit;  // the longest remote command text sent
  std::vector<std::string_view> sshOptions;  // each for ssh's "-o", in order
  std::string_view host;                     // one word, unchanged, whatever its form
  std::vector<std::string_view> command;     // may be empty (a last "--")
};

// Asked for by --help or --version: the whole text for standard output. The
// client writes it, starts nothing and ends with 0.
struct Information {
  std::string text;
};

// A command line that gives nothing to run: the whole text for standard
// error, one line or two (the reason and the usage line), newlines included.
// The client ends with 1.
struct Misuse {
  std::string text;
};

// Reads the arguments behind argument 0, from the left. Options stand in
// front of the host:
//   --sh            sh mode
//   -I, --stdin     forward the client's standard input
//   -o OPTION       an ssh option (also -oOPTION; repeatable)
//   -t              a terminal for the command (repeatable: -tt forces one)
//   --command-limit BYTES (also --command-limit=BYTES)
//                   the longest remote command text, a decimal from 1 up
//   -h, --help      Information: the usage line and one line per option
//   -V, --version   Information: "vorn" and the version
//   --              ends the options
// Short options group behind one "-" as in getopt ("-IV" is "-I -V"); an "o"
// takes the rest of its word, or the next word, as its value, whatever it is.
// The first word that does not begin with "-" is the host; every other word
// beginning with "-" is a Misuse. The first option that decides the outcome
// wins: help or version, an unknown option, a missing value. The command
// words are all words behind the host, except that a "--" right behind the
// host is dropped; a later "--" is a command word like any other.
std::variant<CommandLine, Information, Misuse> parseCommandLine(std::span<const std::string_view> args);

// Every ssh (OpenSSH's, Dropbear's dbclient) would read a host word that
// begins with "-" as an option, one that can run a local command, and ssh
// accepts no such host name anyway. Such a word is the host only behind
// "--". Yields the text of the refusal, or nothing for a host that ssh takes
// as a host.
std::optional<std::string> hostRefusal(std::string_view host);

// In exec mode an empty word would arrive as the frame's end, so it cannot be
// sent. Yields the number, counted from 1, of the first empty command word in
// exec mode; nothing in sh mode or when no word is empty.
std::optional<std::size_t> unsendableWord(const CommandLine& line);

}  // namespace vorn
