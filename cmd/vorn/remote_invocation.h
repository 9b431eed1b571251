// The back of the client: one ssh run that carries the frame to the daemon.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vorn {

// One call: what ssh is given and what it carries.
struct RemoteCall {
  std::span<const std::string_view> sshOptions;  // each given to ssh as "-o" and the option, in order
  std::string_view host;
  std::string_view frameData;
  bool forwardStdin = false;  // behind the frame, the client's standard input follows to its end
  // The words behind the host: "vornd", then the frame's words when the
  // frame travels in the command text; then nothing is fed, and ssh gets the
  // client's own standard input.
  std::span<const std::string> remoteCommand;
  int terminal = 0;  // 0: ssh -T; 1: ssh -t; 2 or more: ssh -tt
};

// Starts "ssh -T [-o OPTION]... <host> vornd" with the frame on its standard
// input and the client's own standard output and error, feeds the frame and
// waits for ssh. With the frame in the command text it starts "ssh -T|-t|-tt
// [-o OPTION]... <host> vornd WORD..." with the client's own three streams,
// and only waits.
// Yields the status the client ends with: ssh's exit status, or 255 when a
// signal ended ssh. A failure of the client's own (ssh cannot be started, the
// feed or the wait failed while ssh succeeded) comes back as the Error whose
// text the client reports.
Result<int> invokeRemote(const RemoteCall& call);

}  // namespace vorn
