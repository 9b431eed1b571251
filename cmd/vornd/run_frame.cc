#include "cmd/vornd/run_frame.h"

#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "common/quote.h"
#include "common/spawn.h"
#include "netstring/modes.h"

namespace vorn {
namespace {

constexpr std::string_view kProgram = "vornd";

int runCommand(const std::vector<std::string>& argv) {
  Result<pid_t> child = startProgram(argv);
  if (!child) {
    diagnose(kProgram, child.error().text());
    return 1;
  }
  Result<int> code = waitForChild(*child);
  if (!code) {
    diagnose(kProgram, code.error().text());
    return 1;
  }
  return *code;
}

}  // namespace

int runFrame(std::string_view mode, std::span<const std::string_view> fields, FrameInput input) {
  if (modes::streamsInput(mode) && input != FrameInput::followsFrame) {
    // The client's input would be whatever the daemon left of its own.
    diagnose(kProgram, "mode " + quote(mode) + " streams the input behind it, so it must be the input's first frame");
    return 1;
  }
  const bool exec = mode == modes::exec || mode == modes::execStdin;
  if (exec || mode == modes::sh || mode == modes::shStdin) {
    if (fields.empty()) {
      diagnose(kProgram, std::string(mode) + " mode with no args");
      return 1;
    }
    if (exec) return runCommand(std::vector<std::string>(fields.begin(), fields.end()));
    // "--" ends the shell's options, so a text that begins with "-" or "+" is
    // still the command; $0 stays "sh".
    return runCommand({"sh", "-c", "--", std::string(fields.front())});
  }
  diagnose(kProgram, "unknown mode " + quote(mode));
  return 1;
}

}  // namespace vorn
