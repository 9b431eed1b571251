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

struct CommandLine {
  std::string_view mode = modes::exec;    // modes::exec or modes::sh
  std::string_view host;                  // one word, unchanged, whatever its form
  std::vector<std::string_view> command;  // may be empty (a last "--")
};

// Why a command line gives nothing to run.
enum class Misuse {
  usage,           // no word left after the options
  missingCommand,  // a host and nothing else
};

// Reads the arguments behind argument 0. Options stand in front of the host:
// "--sh" selects sh mode, "--" ends the options, any other word beginning
// with "--" is dropped. The command words are all words behind the host,
// except that a "--" right behind the host is dropped; a later "--" is a
// command word like any other.
std::variant<CommandLine, Misuse> parseCommandLine(std::span<const std::string_view> args);

// The whole line a misuse writes to standard error, newline included.
std::string_view misuseMessage(Misuse misuse);

// Every ssh (OpenSSH's, Dropbear's dbclient) would read a host word that
// begins with "-" as an option, one that can run a local command, and ssh
// accepts no such host name anyway. Yields the text of the refusal, or
// nothing for a host that ssh takes as a host.
std::optional<std::string> hostRefusal(std::string_view host);

// In exec mode an empty word would arrive as the frame's end, so it cannot be
// sent. Yields the number, counted from 1, of the first empty command word in
// exec mode; nothing in sh mode or when no word is empty.
std::optional<std::size_t> unsendableWord(const CommandLine& line);

}  // namespace vorn
