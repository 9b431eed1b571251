#include "cmd/vorn/remote_invocation.h"

#include <string>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/feed.h"
#include "common/program_search.h"
#include "common/spawn.h"

namespace vorn {

Result<int> invokeRemote(const RemoteCall& call) {
  // Nothing is created before ssh is known to be there.
  Result<std::string> sshPath = lookUpProgram("ssh");
  if (!sshPath) return sshPath.error();
  Result<FeedPipe> pipe = openFeedPipe();
  if (!pipe) return pipe.error();

  // -T: a terminal on the remote side would echo the frame back and give
  // its bytes meanings (0x03 interrupts, 0x15 erases the line), even when
  // the user's ssh config says RequestTTY. No "--": Dropbear's client does
  // not know it, and the command line has refused hosts that begin with "-".
  std::vector<std::string> sshCmd = {"ssh", "-T"};
  for (const std::string_view option : call.sshOptions) {
    sshCmd.emplace_back("-o");
    sshCmd.emplace_back(option);
  }
  sshCmd.emplace_back(call.host);
  sshCmd.emplace_back("vornd");
  // ssh ends with the client, even by SIGKILL, so that the connection closes
  // and the remote side hangs up the command; a signal to the whole group
  // reaches ssh as before.
  Result<StartedChild> ssh =
      startWatchedProgramAt(*sshPath, sshCmd, {.stdinFd = pipe->readEnd.get(), .endWithParent = true});
  if (!ssh) return ssh.error();
  // ssh now holds the only read end, so its end breaks the pipe.
  pipe->readEnd.reset();

  // The client's own input is read only when asked for; otherwise it stays
  // unread for whoever shares it.
  Result<FeedOutcome> outcome =
      feedUntilEnd(std::move(*ssh), std::move(pipe->writeEnd), call.frameData, call.forwardStdin ? STDIN_FILENO : -1);
  if (!outcome) return outcome.error();

  const int code = childExitCode(outcome->waitStatus);
  if (code == -1) return 255;
  if (code != 0) return code;
  if (outcome->feedFailure) return *outcome->feedFailure;
  return 0;
}

}  // namespace vorn
