/*
 * Picks how a frame travels, builds the words ssh gets, and measures or refuses the resulting
 * text. The choice needs a size before the text is built, so commandTextBytesWith computes by
 * arithmetic what remoteCommand and commandTextBytes would yield; a change to the word encoding
 * must be matched there.
 */
#include "cmd/vorn/call/command_text.h"

#include <algorithm>

#include "cmd/vorn/call/vornd_finder.h"
#include "netstring/frame_words.h"
#include "netstring/modes.h"

namespace vorn {
namespace {

// --env NAME, without "=": the value is vorn's own (settings_options.h).
bool holdsOwnValue(const CommandLine& line) {
  return std::any_of(line.environment.begin(), line.environment.end(),
                     [](std::string_view word) { return word.find('=') == std::string_view::npos; });
}

}  // namespace

Transport chooseTransport(const CommandLine& line, bool inputIsTerminal, const TextBytesWith& textBytesWith) {
  using Input = FrameMode::Input;
  const FrameMode::Start start = line.mode == modes::sh ? FrameMode::Start::sh : FrameMode::Start::exec;
  // This return and the next ignore commandLimit; commandTextRefusal is the check for an oversized
  // text.
  if (line.terminal > 0) return {.mode = {start, Input::terminal}, .inCommandText = true};
  if (line.forwardStdin && inputIsTerminal) return {.mode = {start, Input::followsFrame}, .inCommandText = true};
  const FrameMode inText{start, line.forwardStdin ? Input::guarded : Input::empty};
  if (!holdsOwnValue(line) && textBytesWith(inText) <= line.commandLimit) {
    return {.mode = inText, .inCommandText = true, .guarded = true};
  }
  return {.mode = {start, line.forwardStdin ? Input::followsFrame : Input::readToEnd}};
}

std::vector<std::string> remoteCommand(std::string_view vorndPath, std::string_view frame, bool inCommandText) {
  std::vector<std::string> frameWords;
  if (inCommandText) frameWords = encodeFrameWords(frame);
  // Compared by text, so naming the default path explicitly also takes the finder.
  if (vorndPath == kDefaultVorndPath) return vorndFinderCommand(frameWords);
  std::vector<std::string> words = {std::string(vorndPath)};
  for (std::string& word : frameWords) words.push_back(std::move(word));
  return words;
}

std::size_t commandTextBytes(const std::vector<std::string>& words) {
  // One blank between neighbours: "ab" and "c" make 1 + 3 = 4 bytes. The empty case is apart
  // because size() - 1 would wrap.
  std::size_t bytes = words.empty() ? 0 : words.size() - 1;
  for (const std::string& word : words) bytes += word.size();
  return bytes;
}

std::size_t commandTextBytesWith(std::string_view vorndPath, std::size_t frameBytes) {
  // Holds only while frame words add nothing to the command but themselves and their blanks.
  const std::size_t head = commandTextBytes(remoteCommand(vorndPath, {}, false));
  // Base64 without padding: 4 characters per 3 bytes, 2 or 3 for the rest.
  const std::size_t chars = frameBytes / 3 * 4 + (frameBytes % 3 == 0 ? 0 : frameBytes % 3 + 1);
  // Rounded up, as a partly filled word still costs its joining blank; 10 frame bytes give 12 + 2
  // = 14 characters.
  const std::size_t words = (chars + kFrameWordChars - 1) / kFrameWordChars;
  return head + words + chars;
}

std::optional<std::string> commandTextRefusal(std::size_t bytes, std::size_t limit) {
  if (bytes <= limit) return std::nullopt;
  return "the command's frame makes a remote command text of " + std::to_string(bytes) + " bytes, over the limit of " +
         std::to_string(limit) + " (--command-limit raises it)";
}

}  // namespace vorn
