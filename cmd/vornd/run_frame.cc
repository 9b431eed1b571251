#include "cmd/vornd/run_frame.h"

#include <string>
#include <vector>

#include "cmd/vornd/wait_or_hang_up.h"
#include "common/diagnostics.h"
#include "common/quote.h"
#include "common/spawn.h"
#include "netstring/modes.h"

namespace vorn {
namespace {

constexpr std::string_view kProgram = "vornd";

FrameOutcome failed(std::string_view text) {
  diagnose(kProgram, text);
  return {1, false};
}

FrameOutcome runCommand(const std::vector<std::string>& argv) {
  // A group of its own, so that a hang-up reaches every process of the
  // command (a pipeline's members, a shell's children) and nothing else.
  Result<StartedChild> child = startWatchedProgram(argv, {.ownProcessGroup = true});
  if (!child) return failed(child.error().text());
  Result<CommandEnd> end = waitOrHangUp(std::move(*child));
  if (!end) return failed(end.error().text());
  return {end->code, end->hungUp};
}

}  // namespace

FrameOutcome runFrame(std::string_view mode, std::span<const std::string_view> fields, FrameInput input) {
  if (modes::streamsInput(mode) && input != FrameInput::followsFrame) {
    // The client's input would be whatever the daemon left of its own.
    return failed("mode " + quote(mode) + " streams the input behind it, so it must be the input's first frame");
  }
  const bool exec = mode == modes::exec || mode == modes::execStdin;
  if (exec || mode == modes::sh || mode == modes::shStdin) {
    if (fields.empty()) return failed(std::string(mode) + " mode with no args");
    if (exec) return runCommand(std::vector<std::string>(fields.begin(), fields.end()));
    // "--" ends the shell's options, so a text that begins with "-" or "+" is
    // still the command; $0 stays "sh".
    return runCommand({"sh", "-c", "--", std::string(fields.front())});
  }
  return failed("unknown mode " + quote(mode));
}

}  // namespace vorn
