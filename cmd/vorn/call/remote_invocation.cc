#include "cmd/vorn/call/remote_invocation.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/call/feed.h"
#include "cmd/vorn/ssh/pinned_ssh_options.h"
#include "common/program_search.h"
#include "common/spawn.h"
#include "netstring/guard.h"

namespace vorn {
namespace {

// -T for a frame on ssh's input: a terminal on the remote side would echo the
// frame back and give its bytes meanings (0x03 interrupts, 0x15 erases the
// line), even when the user's ssh config says RequestTTY; -t or -tt when the
// command asked for one. The user's options follow in their order. No "--":
// Dropbear's client does not know it, and the command line has refused hosts
// that begin with "-". The pinned options come first (pinned_ssh_options.h),
// for every ssh that reads an ssh config.
std::vector<std::string> sshCommandFor(std::span<const std::string> sshArgs, int terminal, bool pinned) {
  std::vector<std::string> sshCmd = {"ssh", terminal == 0 ? "-T" : terminal == 1 ? "-t" : "-tt"};
  if (pinned) sshCmd.insert(sshCmd.end(), kPinnedSshOptions.begin(), kPinnedSshOptions.end());
  sshCmd.insert(sshCmd.end(), sshArgs.begin(), sshArgs.end());
  return sshCmd;
}

// Dropbear's client, installed as ssh (a link to dbclient or to the
// multi-call dropbear), reads no ssh config, so nothing there can undo what
// the pins keep; it knows none of them and warns of each on every call.
bool isDropbearClient(const std::string& sshPath) {
  char resolved[PATH_MAX];
  if (::realpath(sshPath.c_str(), resolved) == nullptr) return false;
  const std::string_view path = resolved;
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name == "dbclient" || name == "dropbear" || name == "dropbearmulti";
}

int statusOf(int code) { return code == -1 ? 255 : code; }

// ssh with the client's own three streams, waited for.
Result<int> runSsh(const std::string& sshPath, const std::vector<std::string>& sshCmd) {
  Result<pid_t> ssh = startProgramAt(sshPath, sshCmd, {.endWithParent = true});
  if (!ssh) return ssh.error();
  Result<int> code = waitForChild(*ssh);
  if (!code) return code.error();
  return statusOf(*code);
}

}  // namespace

std::vector<std::string> sshWords(const std::string& sshPath, std::span<const std::string> sshArgs, int terminal) {
  return sshCommandFor(sshArgs, terminal, !isDropbearClient(sshPath));
}

Result<int> invokeRemote(const RemoteCall& call) {
  // Nothing is created before ssh is known to be there.
  Result<std::string> sshPath = lookUpProgram("ssh");
  if (!sshPath) return sshPath.error();

  std::vector<std::string> sshCmd = sshWords(*sshPath, call.sshArgs, call.terminal);
  const bool ownInput = call.transport.inCommandText && !call.transport.guarded;
  if (call.noInput && ownInput) sshCmd.emplace_back("-n");
  sshCmd.emplace_back(call.host);
  sshCmd.insert(sshCmd.end(), call.remoteCommand.begin(), call.remoteCommand.end());
  // ssh has the client's terminal to itself: it sets it raw, passes the
  // window size on and reads its prompts there before any byte goes to the
  // command. The client copies nothing.
  if (ownInput) return runSsh(*sshPath, sshCmd);

  Result<FeedPipe> pipe = openFeedPipe();
  if (!pipe) return pipe.error();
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
  // With the frame in the command text, the guard takes its place here.
  const std::string_view front = call.transport.guarded ? kGuard : call.frameData;
  Result<FeedOutcome> outcome =
      feedUntilEnd(std::move(*ssh), std::move(pipe->writeEnd), front, call.forwardStdin ? STDIN_FILENO : -1);
  if (!outcome) return outcome.error();

  const int code = childExitCode(outcome->waitStatus);
  if (code != 0) return statusOf(code);
  if (outcome->feedFailure) return *outcome->feedFailure;
  return 0;
}

}  // namespace vorn
