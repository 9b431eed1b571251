// vorn: runs one command on another machine, through ssh and the vornd that
// the remote ssh server starts, and ends with the command's status.
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "cmd/vorn/remote_invocation.h"
#include "common/diagnostics.h"
#include "common/startup.h"
#include "netstring/netstring.h"

int main(int argc, char** argv) {
  vorn::startUp();

  // Argument 0 is never looked at; a vector without it has no arguments.
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  const std::variant<vorn::CommandLine, vorn::Misuse> parsed = vorn::parseCommandLine(args);
  if (const vorn::Misuse* misuse = std::get_if<vorn::Misuse>(&parsed)) {
    vorn::writeStandardStream(STDERR_FILENO, vorn::misuseMessage(*misuse));
    return 1;
  }
  const vorn::CommandLine& line = std::get<vorn::CommandLine>(parsed);

  if (const std::optional<std::string> refusal = vorn::hostRefusal(line.host)) {
    vorn::diagnose("vorn", *refusal);
    return 1;
  }

  if (const std::optional<std::size_t> word = vorn::unsendableWord(line)) {
    vorn::diagnose("vorn",
                   "command word " + std::to_string(*word) + " is empty, and exec mode cannot send an empty word");
    return 1;
  }

  const std::string frameData = vorn::frameArgv(line.command, line.mode);
  vorn::Result<int> status =
      vorn::invokeRemote({.sshOptions = {}, .host = line.host, .frameData = frameData, .forwardStdin = false});
  if (!status) {
    vorn::diagnose("vorn", status.error().text());
    return 1;
  }
  return *status;
}
