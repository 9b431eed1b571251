#include "cmd/vorn/remote_invocation.h"

#include <string>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/feed.h"
#include "common/program_search.h"
#include "common/spawn.h"

namespace vorn {
namespace {

// -T: a terminal on the remote side would echo the frame back and give
// its bytes meanings (0x03 interrupts, 0x15 erases the line), even when
// the user's ssh config says RequestTTY. The user's options follow in their
// order. No "--": Dropbear's client does not know it, and the command line
// has refused hosts that begin with "-".
std::vector<std::string> sshCommand(std::span<const std::string> sshArgs) {
  std::vector<std::string> sshCmd = {"ssh", "-T"};
  sshCmd.insert(sshCmd.end(), sshArgs.begin(), sshArgs.end());
  return sshCmd;
}

int statusOf(int code) { return code == -1 ? 255 : code; }

}  // namespace

Result<int> invokeRemote(const RemoteCall& call) {
  // Nothing is created before ssh is known to be there.
  Result<std::string> sshPath = lookUpProgram("ssh");
  if (!sshPath) return sshPath.error();
  Result<FeedPipe> pipe = openFeedPipe();
  if (!pipe) return pipe.error();

  std::vector<std::string> sshCmd = sshCommand(call.sshArgs);
  sshCmd.emplace_back(call.host);
  sshCmd.emplace_back(call.vorndPath);
  // ssh ends with the client, even by SIGKILL, so that the connection closes
  // and the remote side hangs up the command; it gets SIGTERM, which lets it
  // restore a terminal it set for a prompt and close the connection itself.
  // A signal to the whole group reaches ssh as before.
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
  if (code != 0) return statusOf(code);
  if (outcome->feedFailure) return *outcome->feedFailure;
  return 0;
}

Result<int> printSshConfig(std::span<const std::string> sshArgs, std::string_view host) {
  Result<std::string> sshPath = lookUpProgram("ssh");
  if (!sshPath) return sshPath.error();
  std::vector<std::string> sshCmd = sshCommand(sshArgs);
  sshCmd.emplace_back("-G");
  sshCmd.emplace_back(host);
  Result<pid_t> ssh = startProgramAt(*sshPath, sshCmd, {.endWithParent = true});
  if (!ssh) return ssh.error();
  Result<int> code = waitForChild(*ssh);
  if (!code) return code.error();
  return statusOf(*code);
}

}  // namespace vorn
