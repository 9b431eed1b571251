#include "cmd/vorn/remote_invocation.h"

#include <string>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/feed.h"
#include "common/program_search.h"
#include "common/spawn.h"

namespace vorn {

namespace {

int statusOf(int waitStatus) {
  const int code = childExitCode(waitStatus);
  return code == -1 ? 255 : code;
}

}  // namespace

Result<int> invokeRemote(const RemoteCall& call) {
  // Nothing is created before ssh is known to be there.
  Result<std::string> sshPath = lookUpProgram("ssh");
  if (!sshPath) return sshPath.error();
  const bool inCommandText = call.remoteCommand.size() > 1;

  // -T for a frame on ssh's input: a terminal on the remote side would echo
  // the frame back and give its bytes meanings (0x03 interrupts, 0x15 erases
  // the line), even when the user's ssh config says RequestTTY. No "--":
  // Dropbear's client does not know it, and the command line has refused
  // hosts that begin with "-".
  std::vector<std::string> sshCmd = {"ssh", call.terminal == 0 ? "-T" : call.terminal == 1 ? "-t" : "-tt"};
  for (const std::string_view option : call.sshOptions) {
    sshCmd.emplace_back("-o");
    sshCmd.emplace_back(option);
  }
  sshCmd.emplace_back(call.host);
  sshCmd.insert(sshCmd.end(), call.remoteCommand.begin(), call.remoteCommand.end());

  if (inCommandText) {
    // ssh has the client's terminal to itself: it sets it raw, passes the
    // window size on and reads its prompts there before any byte goes to
    // the command. The client copies nothing.
    Result<pid_t> ssh = startProgramAt(*sshPath, sshCmd, {.endWithParent = true});
    if (!ssh) return ssh.error();
    Result<int> code = waitForChild(*ssh);
    if (!code) return code.error();
    return *code == -1 ? 255 : *code;
  }

  Result<FeedPipe> pipe = openFeedPipe();
  if (!pipe) return pipe.error();
  // ssh ends with the client, even by SIGKILL, so that the connection closes
  // and the remote side hangs up the command; a signal to the whole group
  // reaches ssh as before.
  Result<pid_t> ssh = startProgramAt(*sshPath, sshCmd, {.stdinFd = pipe->readEnd.get(), .endWithParent = true});
  if (!ssh) return ssh.error();
  // ssh now holds the only read end, so its end breaks the pipe.
  pipe->readEnd.reset();

  // The client's own input is read only when asked for; otherwise it stays
  // unread for whoever shares it.
  Result<FeedOutcome> outcome =
      feedUntilEnd(*ssh, std::move(pipe->writeEnd), call.frameData, call.forwardStdin ? STDIN_FILENO : -1);
  if (!outcome) return outcome.error();

  const int code = statusOf(outcome->waitStatus);
  if (code != 0) return code;
  if (outcome->feedFailure) return *outcome->feedFailure;
  return 0;
}

}  // namespace vorn
