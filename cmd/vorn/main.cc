// vorn: runs one command on another machine, through ssh and the vornd that
// the remote ssh server starts, and ends with the command's status.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "cmd/vorn/call/command_text.h"
#include "cmd/vorn/call/no_vornd.h"
#include "cmd/vorn/call/own_ssh.h"
#include "cmd/vorn/install/install.h"
#include "cmd/vorn/call/remote_invocation.h"
#include "cmd/vorn/call/settings_options.h"
#include "cmd/vorn/ssh/local_path.h"
#include "common/diagnostics.h"
#include "common/result.h"
#include "common/startup.h"
#include "netstring/modes.h"
#include "netstring/netstring.h"
#include "netstring/settings.h"

namespace {

// Help or the version, asked for: the output is the result, so output that
// reaches nobody is a failure, as in the other tools of a Unix system. A
// reader that is gone ends the client by SIGPIPE (diagnostics.h).
int writeInformation(std::string_view text) {
  const int code = vorn::closedAtStart(STDOUT_FILENO) ? EBADF : vorn::writeStandardStream(STDOUT_FILENO, text);
  if (code == 0) return 0;
  vorn::diagnose("vorn", vorn::errnoError("write standard output", code).text());
  return 1;
}

// ssh's outcome as the client's status, or the client's own failure told.
int endWith(vorn::Result<int> status) {
  if (status) return *status;
  vorn::diagnose("vorn", status.error().text());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  vorn::startUp();
  if (const std::optional<std::string> loop = vorn::runningAsOwnSsh()) {
    vorn::diagnose("vorn", *loop);
    return 1;
  }

  // Argument 0 is never looked at; a vector without it has no arguments.
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  const std::variant<vorn::CommandLine, vorn::Information, vorn::Misuse, vorn::Refusal> parsed =
      vorn::parseCommandLine(args);
  if (const vorn::Information* information = std::get_if<vorn::Information>(&parsed)) {
    return writeInformation(information->text);
  }
  if (const vorn::Misuse* misuse = std::get_if<vorn::Misuse>(&parsed)) {
    static_cast<void>(vorn::writeStandardStream(STDERR_FILENO, misuse->text));
    return 1;
  }
  if (const vorn::Refusal* refusal = std::get_if<vorn::Refusal>(&parsed)) {
    static_cast<void>(vorn::writeStandardStream(STDERR_FILENO, refusal->text));
    return 1;
  }
  const vorn::CommandLine& line = std::get<vorn::CommandLine>(parsed);

  if (const std::optional<std::string> refusal = vorn::hostRefusal(line.host)) {
    vorn::diagnose("vorn", *refusal);
    return 1;
  }

  for (const vorn::LocalPathValue& path : line.localPaths) {
    if (const std::optional<std::string> refusal = vorn::localPathRefusal(path, line.host)) {
      vorn::diagnose("vorn", *refusal);
      return 1;
    }
  }

  if (line.noVornd) return vorn::callWithoutVornd(line);

  if (line.install) {
    return endWith(vorn::installVornd({.sshArgs = line.sshArgs, .host = line.host, .vorndDirectory = line.vorndDir}));
  }

  const std::variant<vorn::OwnedSettings, std::string> settings =
      vorn::settingsOf(line, [](const std::string& name) { return std::getenv(name.c_str()); });
  const vorn::OwnedSettings* owned = std::get_if<vorn::OwnedSettings>(&settings);
  const vorn::CommandSettings commandSettings = owned ? owned->view() : vorn::CommandSettings{};

  // The frame's mode tells vornd where the command's input is: empty, behind
  // the guard or the frame on the input, or a terminal. Settings that cannot
  // be had are refused below, behind a value that cannot travel.
  const vorn::Transport transport = vorn::chooseTransport(line, ::isatty(STDIN_FILENO) == 1, [&](vorn::FrameMode mode) {
    if (!owned) return SIZE_MAX;
    return vorn::commandTextBytesWith(line.vorndPath, vorn::frameCommand(line.command, mode, commandSettings).size());
  });
  if (const std::optional<std::string> refusal = vorn::ownValueRefusal(line, transport.inCommandText)) {
    vorn::diagnose("vorn", *refusal);
    return 1;
  }
  if (const std::string* refusal = std::get_if<std::string>(&settings)) {
    vorn::diagnose("vorn", *refusal);
    return 1;
  }

  const std::string frameData = vorn::frameCommand(line.command, transport.mode, commandSettings);
  const std::vector<std::string> remoteCommand =
      vorn::remoteCommand(line.vorndPath, frameData, transport.inCommandText);
  const std::size_t textBytes = vorn::commandTextBytes(remoteCommand);
  if (const std::optional<std::string> refusal = vorn::commandTextRefusal(textBytes, line.commandLimit)) {
    vorn::diagnose("vorn", *refusal);
    return 1;
  }
  return endWith(
      vorn::invokeRemote({.sshArgs = line.sshArgs,
                          .host = line.host,
                          .frameData = frameData,
                          .transport = transport,
                          .forwardStdin = line.forwardStdin && (transport.guarded || !transport.inCommandText),
                          .remoteCommand = remoteCommand,
                          .terminal = line.terminal,
                          .noInput = line.noInput}));
}
