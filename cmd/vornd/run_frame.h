#pragma once

#include <span>
#include <string_view>

namespace vorn {

// Runs one frame's command with the daemon's standard streams and waits for
// it. Returns the command's exit code, -1 when a signal ended it, or 1 after
// writing a line for a failure of the daemon's own (unknown mode, no fields,
// a command that cannot be started).
int runFrame(std::string_view mode, std::span<const std::string_view> fields);

}  // namespace vorn
