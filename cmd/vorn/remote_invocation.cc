#include "cmd/vorn/remote_invocation.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/feed.h"
#include "cmd/vorn/own_ssh.h"
#include "common/program_search.h"
#include "common/spawn.h"

namespace vorn {
namespace {

// -T for a frame on ssh's input: a terminal on the remote side would echo the
// frame back and give its bytes meanings (0x03 interrupts, 0x15 erases the
// line), even when the user's ssh config says RequestTTY; -t or -tt when the
// command asked for one. The user's options follow in their order. No "--":
// Dropbear's client does not know it, and the command line has refused hosts
// that begin with "-".
std::vector<std::string> sshCommand(std::span<const std::string> sshArgs, int terminal) {
  std::vector<std::string> sshCmd = {"ssh", terminal == 0 ? "-T" : terminal == 1 ? "-t" : "-tt"};
  sshCmd.insert(sshCmd.end(), sshArgs.begin(), sshArgs.end());
  return sshCmd;
}

int statusOf(int code) { return code == -1 ? 255 : code; }

// The client becomes ssh, with `stdinFd` as its standard input. Nothing of
// the client is left to wait: the caller's signals reach ssh itself, and
// ssh's end is the call's end.
Error becomeSsh(const std::string& sshPath, const std::vector<std::string>& sshCmd, int stdinFd) {
  const SshEnvironment environment;
  return replaceProcessWith(sshPath, sshCmd, {.stdinFd = stdinFd, .environment = environment.entries()});
}

// Writes what of `bytes` the empty pipe takes at once, without waiting;
// yields how many bytes that was.
Result<std::size_t> writeWhatFits(int writeEnd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(writeEnd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN) return 0;
    if (errno != EINTR) return errnoError("write |1", errno);
  }
  return 0;
}

}  // namespace

Result<int> invokeRemote(const RemoteCall& call) {
  // Nothing is created before ssh is known to be there.
  Result<std::string> sshPath = lookUpProgram("ssh");
  if (!sshPath) return sshPath.error();

  std::vector<std::string> sshCmd = sshCommand(call.sshArgs, call.terminal);
  sshCmd.emplace_back(call.host);
  sshCmd.insert(sshCmd.end(), call.remoteCommand.begin(), call.remoteCommand.end());
  // ssh has the client's terminal to itself: it sets it raw, passes the
  // window size on and reads its prompts there before any byte goes to the
  // command. The client copies nothing.
  if (call.transport.inCommandText) return becomeSsh(*sshPath, sshCmd, STDIN_FILENO);

  Result<FeedPipe> pipe = openFeedPipe();
  if (!pipe) return pipe.error();
  // The frame goes into the pipe before ssh starts. When all of it fits and
  // no input follows, the pipe's end of file comes with it, and ssh needs the
  // client no more.
  Result<std::size_t> written = writeWhatFits(pipe->writeEnd.get(), call.frameData);
  if (!written) return written.error();
  if (*written == call.frameData.size() && !call.forwardStdin) {
    pipe->writeEnd.reset();
    return becomeSsh(*sshPath, sshCmd, pipe->readEnd.get());
  }

  // ssh ends with the client, even by SIGKILL, so that the connection closes
  // and the remote side hangs up the command; it gets SIGTERM, which lets it
  // restore a terminal it set for a prompt and close the connection itself.
  // A signal to the whole group reaches ssh as before.
  const SshEnvironment environment;
  Result<StartedChild> ssh = startWatchedProgramAt(
      *sshPath, sshCmd,
      {.stdinFd = pipe->readEnd.get(), .endWithParent = true, .environment = environment.entries()});
  if (!ssh) return ssh.error();
  // ssh now holds the only read end, so its end breaks the pipe.
  pipe->readEnd.reset();

  // The client's own input is read only when asked for; otherwise it stays
  // unread for whoever shares it.
  Result<FeedOutcome> outcome = feedUntilEnd(std::move(*ssh), std::move(pipe->writeEnd),
                                             call.frameData.substr(*written), call.forwardStdin ? STDIN_FILENO : -1);
  if (!outcome) return outcome.error();

  const int code = childExitCode(outcome->waitStatus);
  if (code != 0) return statusOf(code);
  if (outcome->feedFailure) return *outcome->feedFailure;
  return 0;
}

Result<int> printSshConfig(std::span<const std::string> sshArgs, std::string_view host) {
  Result<std::string> sshPath = lookUpProgram("ssh");
  if (!sshPath) return sshPath.error();
  std::vector<std::string> sshCmd = sshCommand(sshArgs, 0);
  sshCmd.emplace_back("-G");
  sshCmd.emplace_back(host);
  return becomeSsh(*sshPath, sshCmd, STDIN_FILENO);
}

}  // namespace vorn
