#include "cmd/vorn/call/no_vornd.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/call/remote_invocation.h"
#include "cmd/vorn/sh_line.h"
#include "common/diagnostics.h"
#include "common/quote.h"
#include "netstring/modes.h"
#include "netstring/shell_words.h"

namespace vorn {
namespace {

// What sh's export takes as a name.
bool isShName(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The PATH search of a program's name as vornd makes it, in the host's sh:
// a name that no directory holds, or whose first match lies in a relative
// directory, gets vornd's own line and status 1 rather than sh's 127 and its
// words. A file qualifies as for vornd: it exists, is no directory and may
// be executed; an empty element is the current directory. In a subshell, so
// that its variables never change one the command inherits.
std::string programSearch(std::string_view name) {
  const std::string line = "vornd: exec: " + quote(name) + ": ";
  return "( n=" + shellQuoted(name) + " p=" + shellQuoted(line) +
         " r=${PATH:+$PATH:}; while test -n \"$r\"; do d=${r%%:*} r=${r#*:}; f=${d:-.}/$n; "
         "if test -e \"$f\" && test ! -d \"$f\" && test -x \"$f\"; then case $d in /*) exit 0;; esac; "
         "printf \"%s\\n\" \"$p\"'cannot run executable found relative to current directory' >&2; exit 1; fi; done; "
         "printf \"%s\\n\" \"$p\"'executable file not found in $PATH' >&2; exit 1 ) || exit 1;";
}

// The sh code the host runs, as tokens: the variables exported, the
// directory entered, and the command exec'd (sh mode: through sh -c, as
// vornd runs it).
Result<std::vector<std::string>> codeTokens(const CommandLine& line, const OwnedSettings& settings) {
  std::vector<std::string> tokens;
  if (!settings.environment.empty()) {
    tokens.emplace_back("export");
    for (const std::string& entry : settings.environment) {
      const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
      if (!isShName(name)) {
        return textError("--env " + quote(entry) + ": sh cannot export " + quote(name) +
                         ", and --no-vornd sets variables with sh's export");
      }
      tokens.push_back(shellQuoted(entry));
    }
    tokens.emplace_back(";");
  }
  if (settings.directory) {
    // "./" keeps a relative directory from CDPATH and "-" from meaning $OLDPWD.
    const std::string& directory = *settings.directory;
    tokens.insert(tokens.end(), {"cd", "--", shellQuoted(directory.starts_with("/") ? directory : "./" + directory),
                                 "||", "exit", "1", ";"});
  }
  if (line.mode == modes::sh) {
    std::string text(line.command.front());
    for (std::size_t i = 1; i < line.command.size(); ++i) text.append(" ").append(line.command[i]);
    tokens.insert(tokens.end(), {"exec", "sh", "-c", "--", shellQuoted(text)});
    return tokens;
  }
  // dash's and posh's exec take no "--", bash's takes options.
  if (line.command.front().starts_with("-")) {
    return textError("--no-vornd cannot run a program whose name begins with \"-\"");
  }
  if (line.command.front().find('/') == std::string::npos) {
    // Split at its blanks: the tokens join with one blank each, the same
    // text, and a blank between words costs two bytes where an encoded one
    // costs four.
    const std::string search = programSearch(line.command.front());
    for (std::size_t start = 0; start <= search.size();) {
      const std::size_t end = std::min(search.find(' ', start), search.size());
      tokens.push_back(search.substr(start, end - start));
      start = end + 1;
    }
  }
  tokens.emplace_back("exec");
  for (const std::string_view word : line.command) tokens.push_back(shellQuoted(word));
  return tokens;
}

}  // namespace

Result<std::string> noVorndCommandText(const CommandLine& line, const OwnedSettings& settings) {
  if (line.command.empty()) return textError("missing command arguments");
  Result<std::vector<std::string>> tokens = codeTokens(line, settings);
  if (!tokens) return tokens.error();
  const std::vector<std::string> words = encodeShellWords(*tokens);
  // The words are plain by their making, and the decoder is a script fit
  // for the line: shLine refuses neither.
  std::optional<std::string> text = shLine(kShellWordsDecoder, "sh", words);
  if (!text) return textError("the command's words cannot be put on a line that every login shell passes on");
  if (text->size() > line.commandLimit) {
    return textError("the command makes a remote command text of " + std::to_string(text->size()) +
                     " bytes, over the limit of " + std::to_string(line.commandLimit) +
                     " (--command-limit raises it)");
  }
  return std::move(*text);
}

int callWithoutVornd(const CommandLine& line) {
  if (const std::optional<std::string> refusal = ownValueRefusal(line, true)) {
    diagnose("vorn", *refusal);
    return 1;
  }
  const std::variant<OwnedSettings, std::string> settings =
      settingsOf(line, [](const std::string& name) { return std::getenv(name.c_str()); });
  if (const std::string* refusal = std::get_if<std::string>(&settings)) {
    diagnose("vorn", *refusal);
    return 1;
  }
  Result<std::string> text = noVorndCommandText(line, std::get<OwnedSettings>(settings));
  if (!text) {
    diagnose("vorn", text.error().text());
    return 1;
  }
  const std::vector<std::string> remoteCommand = {std::move(*text)};
  // ssh's input is the command's with --stdin and under a terminal, as where
  // a frame travels in the command text; without either an empty feed is
  // all it reads, and the command reads an empty input, as with vornd.
  const bool ownInput = line.forwardStdin || line.terminal > 0;
  Result<int> status = invokeRemote({.sshArgs = line.sshArgs,
                                     .host = line.host,
                                     .frameData = {},
                                     .transport = {.mode = {}, .inCommandText = ownInput},
                                     .forwardStdin = false,
                                     .remoteCommand = remoteCommand,
                                     .terminal = line.terminal,
                                     .noInput = line.noInput});
  if (status) return *status;
  diagnose("vorn", status.error().text());
  return 1;
}

}  // namespace vorn
