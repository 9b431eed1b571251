/*
 * Picks how the frame travels and builds the remote words to match. remoteCommand takes the same
 * inCommandText flag that chooseTransport sets, and its words are what commandTextBytes measures
 * for commandTextRefusal.
 */
#include "cmd/vorn/command_text.h"

#include "cmd/vorn/vornd_finder.h"
#include "netstring/frame_words.h"
#include "netstring/modes.h"

namespace vorn {

Transport chooseTransport(const CommandLine& line, bool inputIsTerminal) {
  const FrameMode::Start start = line.mode == modes::sh ? FrameMode::Start::sh : FrameMode::Start::exec;
  // Tested first, so a requested terminal wins over forwardStdin and puts the frame in the command
  // text whatever inputIsTerminal says.
  if (line.terminal > 0) return {{start, FrameMode::Input::terminal}, true};
  if (line.forwardStdin) return {{start, FrameMode::Input::followsFrame}, inputIsTerminal};
  return {{start, FrameMode::Input::readToEnd}, false};
}

std::vector<std::string> remoteCommand(std::string_view vorndPath, std::string_view frame, bool inCommandText) {
  std::vector<std::string> frameWords;
  if (inCommandText) frameWords = encodeFrameWords(frame);
  if (vorndPath == kDefaultVorndPath) return vorndFinderCommand(frameWords);
  std::vector<std::string> words = {std::string(vorndPath)};
  for (std::string& word : frameWords) words.push_back(std::move(word));
  return words;
}

std::size_t commandTextBytes(const std::vector<std::string>& words) {
  // Counts the blanks between words: "ab" and "cde" give 1 + 2 + 3 = 6. Without the empty check,
  // size() - 1 would wrap around.
  std::size_t bytes = words.empty() ? 0 : words.size() - 1;
  for (const std::string& word : words) bytes += word.size();
  return bytes;
}

std::optional<std::string> commandTextRefusal(std::size_t bytes, std::size_t limit) {
  if (bytes <= limit) return std::nullopt;
  return "the command's frame makes a remote command text of " + std::to_string(bytes) + " bytes, over the limit of " +
         std::to_string(limit) + " (--command-limit raises it)";
}

}  // namespace vorn
