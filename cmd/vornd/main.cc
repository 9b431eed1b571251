// vornd: the remote end of vorn. Reads its standard input, then runs each
// frame in it, one after another, and ends with their status. A first frame
// whose mode streams the client's input is read alone, and its command reads
// the rest of the input itself.
// When the connection goes away under a command, the command gets a hang-up
// and no later frame runs.
// A frame may come in the arguments instead, as vorn sends it by default:
// then the daemon reads no input of its own, but for the guard that a
// guarded mode has it take exactly off the input's front (take_guard.h);
// the command gets the input as it is, or an empty one, and the guard in
// front of an empty one is taken at the end, or left to a reader of its own
// when it has not all come yet (late_guard.h).
// "--version" or "--help" alone, where the words would be, print and end.
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "cmd/vornd/daemon_information.h"
#include "cmd/vornd/frame_arguments.h"
#include "cmd/vornd/frame_statuses.h"
#include "cmd/vornd/late_guard.h"
#include "cmd/vornd/open_input.h"
#include "cmd/vornd/read_input.h"
#include "cmd/vornd/run_frame.h"
#include "common/diagnostics.h"
#include "common/startup.h"
#include "netstring/modes.h"
#include "netstring/netstring.h"

namespace {

constexpr const char* kOriginalCommand = "SSH_ORIGINAL_COMMAND";

// The output is the result, so output that reaches nobody is a failure; a
// reader that is gone ends the daemon by SIGPIPE.
int writeInformation(std::string_view text) {
  const int code = vorn::closedAtStart(STDOUT_FILENO) ? EBADF : vorn::writeStandardStream(STDOUT_FILENO, text);
  if (code == 0) return 0;
  vorn::diagnose("vornd", vorn::errnoError("write standard output", code).text());
  return 1;
}

struct FramesRun {
  int status = 1;
  // A frame of an empty input came (run or refused), so the client wrote
  // the guard on the input, and the connection is still there to bring it.
  bool guardOwed = false;
};

FramesRun runFrames(std::string_view bytes, vorn::FrameInput frameInput) {
  vorn::FrameStatuses statuses;
  vorn::FrameReader reader(bytes);
  bool emptyInput = false;
  bool hungUp = false;
  while (std::optional<vorn::Frame> frame = reader.nextFrame()) {
    const std::optional<vorn::FrameMode> mode = vorn::parseFrameMode(frame->mode);
    emptyInput = emptyInput || (mode && mode->input == vorn::FrameMode::Input::empty);
    const vorn::FrameOutcome ran = vorn::runFrame(frame->mode, frame->fields, frameInput);
    statuses.add(ran.status);
    // Nobody is left to see what a later frame would do.
    hungUp = ran.hungUp;
    if (hungUp) break;
  }
  return {statuses.exitStatus(), emptyInput && !hungUp};
}

}  // namespace

int main(int argc, char** argv) {
  // The daemon writes to no pipe of its own: only its diagnostics go to
  // standard error, and the commands get SIGPIPE at its default as it is.
  vorn::startUp(vorn::Sigpipe::byDefault);

  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // The forced command's request is the daemon's to read, once: no command
  // gets it, so a vornd started inside one reads its own input, never this
  // frame again.
  std::optional<std::string> originalCommand;
  if (const char* text = std::getenv(kOriginalCommand)) {
    originalCommand.emplace(text);
    ::unsetenv(kOriginalCommand);
  }
  if (const std::optional<vorn::FrameWords> found =
          vorn::findFrameWords(args, originalCommand ? originalCommand->c_str() : nullptr)) {
    if (const std::optional<std::string> information = vorn::informationAsked(found->words)) {
      return writeInformation(*information);
    }
    // Every word is decoded and checked before anything runs.
    vorn::Result<std::string> bytes = vorn::decodeFrameArguments(*found);
    if (!bytes) {
      vorn::diagnose("vornd", bytes.error().text());
      return 1;
    }
    const FramesRun run = runFrames(*bytes, vorn::FrameInput::untouched);
    if (run.guardOwed) vorn::settleLateGuard();
    return run.status;
  }

  // Opened anew by name where possible: descriptor 0 itself is handed to the
  // commands, and its flags are shared with the ssh server.
  constexpr const char* kInputPath = "/dev/stdin";
  vorn::Result<vorn::UniqueFd> inputFd = vorn::openInput(kInputPath, STDIN_FILENO);
  if (!inputFd) {
    vorn::diagnose("vornd", "read stdin: " + inputFd.error().text());
    return 1;
  }
  vorn::Result<vorn::Input> input = vorn::readInput(inputFd->get(), kInputPath);
  inputFd->reset();
  if (!input) {
    vorn::diagnose("vornd", "read stdin: " + input.error().text());
    return 1;
  }

  return runFrames(input->bytes.view(), input->streams ? vorn::FrameInput::followsFrame : vorn::FrameInput::readToEnd)
      .status;
}
