// A call to a host that has no vornd (--no-vornd): the command's words, its
// variables and its directory travel in the remote command text, encoded for
// every login shell (netstring/shell_words.h), and the host's own sh decodes
// them and execs the command. Nothing is installed or written there.
//
// What vornd adds is not there: the text is bounded by --command-limit, the
// command is not ended when the caller goes (as with ssh; under -t the
// terminal's hang-up still ends it), and no frame is read.
#pragma once

#include <string>

#include "cmd/vorn/command_line.h"
#include "cmd/vorn/call/settings_options.h"
#include "common/result.h"

namespace vorn {

// The remote command text, "sh -c '...' sh WORD...", within the
// command line's limit; the refusal's text when there is nothing to run, a
// variable that sh's export cannot set, a program word that sh's exec would
// read as an option, or a text over the limit. Pure code.
Result<std::string> noVorndCommandText(const CommandLine& line, const OwnedSettings& settings);

// The whole call: the settings, the text and ssh, as main would run it; the
// status the client ends with, its own failures told on standard error.
int callWithoutVornd(const CommandLine& line);

}  // namespace vorn
