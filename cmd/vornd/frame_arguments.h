// The frame that comes in the daemon's arguments rather than on its input:
// where its words are, and the bytes they stand for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vorn {

// The frame's words: the daemon's own arguments when it has any. Without
// any, a daemon that the ssh server started as a forced command finds the
// command text the client asked for in SSH_ORIGINAL_COMMAND (`originalCommand`,
// null when unset): its words behind the first, the program's name, or, when
// the text is `sh -c 'SCRIPT' NAME WORD...` or, from older clients, `exec
// sh -c 'SCRIPT' NAME WORD...` (sh finding vornd on the host), the words
// behind the name. Nothing when neither holds words: the
// frame comes on the input, as from any client.
struct FrameWords {
  std::vector<std::string_view> words;
  bool fromOriginalCommand = false;
};
std::optional<FrameWords> findFrameWords(std::span<const std::string_view> args, const char* originalCommand);

// The bytes of the frames the words encode: one or more whole frames and
// nothing behind them. Fails, with the reason to report, for words that do
// not decode or bytes that are no such frames; then nothing may run.
Result<std::string> decodeFrameArguments(const FrameWords& found);

}  // namespace vorn
