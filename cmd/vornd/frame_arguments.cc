#include "cmd/vornd/frame_arguments.h"

#include <algorithm>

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

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated word of `text`, taken off its front; nothing at
// the end of the text.
std::optional<std::string_view> takeWord(std::string_view& text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

std::vector<std::string_view> blankWords(std::string_view text) {
  std::vector<std::string_view> words;
  while (std::optional<std::string_view> word = takeWord(text)) words.push_back(*word);
  return words;
}

// The words behind `sh -c 'SCRIPT' NAME`: the line a client sends when sh
// on the host is to find vornd and hand it the words; older clients begin it
// with "exec". The script holds no "'" (no login shell would pass one on),
// so its quote ends at the next one. Nothing when `text` is not such a line.
std::optional<std::vector<std::string_view>> wordsBehindFinder(std::string_view text) {
  std::string_view probe = text;
  if (takeWord(probe) == "exec") text = probe;
  for (const std::string_view expected : {"sh", "-c"}) {
    if (takeWord(text) != expected) return std::nullopt;
  }
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
  if (!text.starts_with('\'')) return std::nullopt;
  const std::size_t close = text.find('\'', 1);
  if (close == std::string_view::npos) return std::nullopt;
  text.remove_prefix(close + 1);
  // A quote that runs on into more text is another word than the script.
  if (!text.empty() && !isBlank(text.front())) return std::nullopt;
  if (!takeWord(text)) return std::nullopt;
  return blankWords(text);
}

}  // namespace

std::optional<FrameWords> findFrameWords(std::span<const std::string_view> args, const char* originalCommand) {
  if (!args.empty()) return FrameWords{{args.begin(), args.end()}, false};
  if (originalCommand == nullptr) return std::nullopt;
  FrameWords found{{}, true};
  if (std::optional<std::vector<std::string_view>> behind = wordsBehindFinder(originalCommand)) {
    found.words = std::move(*behind);
  } else {
    // The client's words, joined by ssh with blanks; the first is the program.
    found.words = blankWords(originalCommand);
    if (!found.words.empty()) found.words.erase(found.words.begin());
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
