// The back of the client: one ssh run that carries the frame to the daemon.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorn/call/command_text.h"
#include "common/result.h"

namespace vorn {

// One call: what ssh is given and what it carries.
struct RemoteCall {
  std::span<const std::string> sshArgs;  // ssh's own options, given to ssh in order before the host
  std::string_view host;
  std::string_view frameData;
  // Where the frame travels, as chooseTransport decided: in the command
  // text, and then ssh gets the client's own standard input, or, guarded, a
  // feed of the guard (guard.h); or on ssh's standard input, fed.
  Transport transport;
  bool forwardStdin = false;  // behind what is fed, the client's standard input follows to its end
  // The words behind the host: the remote vornd, then the frame's words when
  // the frame travels in the command text.
  std::span<const std::string> remoteCommand;
  int terminal = 0;  // 0: ssh -T; 1: ssh -t; 2 or more: ssh -tt
  // -n: ssh reads no input. Passed on only where ssh gets the client's own
  // input; with a feed, ssh's input is vorn's and it changes nothing.
  bool noInput = false;
};

// Starts "ssh -T [OPTION]... <host> <vornd>" with the frame on its standard
// input and the client's own standard output and error, feeds the frame and
// waits for ssh. With the frame in the command text it starts "ssh -T|-t|-tt
// [OPTION]... <host> <vornd> WORD...", feeds the guard where the transport
// is guarded, or else gives ssh the client's own three streams and only
// waits. ssh's environment is the client's, as spawn.h passes it on.
// Yields the status the client ends with: ssh's exit status, or 255 when a
// signal ended ssh. A failure of the client's own (ssh cannot be started, the
// feed or the wait failed while ssh succeeded) comes back as the Error whose
// text the client reports.
Result<int> invokeRemote(const RemoteCall& call);

// The words of every ssh that vorn starts, up to the host: "ssh", -T, -t or
// -tt, the pinned options (pinned_ssh_options.h) where the ssh at `sshPath`
// reads an ssh config, and `sshArgs` in their order.
std::vector<std::string> sshWords(const std::string& sshPath, std::span<const std::string> sshArgs, int terminal);

}  // namespace vorn
