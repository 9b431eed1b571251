#include "cmd/vornd/frame_arguments.h"

#include "common/quote.h"
#include "netstring/frame_words.h"
#include "netstring/netstring.h"

namespace vorn {
namespace {

// Whether `bytes` is netstrings to its end, the last one empty: each frame
// closed, nothing cut off, nothing behind.
bool wholeFrames(std::string_view bytes) {
  bool closed = false;
  while (!bytes.empty()) {
    const NetstringRead read = readNetstring(bytes);
    if (!read.ok) return false;
    closed = read.field.empty();
    bytes = read.rest;
  }
  return closed;
}

}  // namespace

std::optional<FrameWords> findFrameWords(std::span<const std::string_view> args, const char* originalCommand) {
  if (!args.empty()) return FrameWords{{args.begin(), args.end()}, false};
  if (originalCommand == nullptr) return std::nullopt;
  // The client's words, joined by ssh with blanks; the first is the program.
  FrameWords found{{}, true};
  std::string_view text = originalCommand;
  bool first = true;
  while (true) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = text.find_first_of(" \t");
    if (!first) found.words.push_back(text.substr(0, end));
    first = false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
  }
  if (found.words.empty()) return std::nullopt;
  return found;
}

Result<std::string> decodeFrameArguments(const FrameWords& found) {
  const std::string where =
      found.fromOriginalCommand ? "the requested command (SSH_ORIGINAL_COMMAND)" : "the arguments";
  std::optional<std::string> bytes = decodeFrameWords(found.words);
  if (!bytes) {
    const std::string first(found.words.front().substr(0, 40));
    const bool more = found.words.size() > 1 || found.words.front().size() > 40;
    return textError("no frame in " + where + ": not the words of A-Z, a-z, 0-9, \"+\" and \"/\" that vorn sends: " +
                     quote(first) + (more ? " ..." : ""));
  }
  if (!wholeFrames(*bytes)) return textError("no frame in " + where + ": the words decode, but not into whole frames");
  return std::move(*bytes);
}

}  // namespace vorn
