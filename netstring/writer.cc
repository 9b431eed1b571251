/*
 * Writes netstrings and whole frames: the mode's name, the settings field if there is one, the
 * words, and the empty netstring that ends the frame. frameArgv and frameCommand share one writer
 * and differ in whether settings and packed words are possible.
 */
#include "netstring/netstring.h"

#include <charconv>

#include "netstring/packed_words.h"
#include "netstring/settings.h"

namespace vorn {
namespace {

void appendNetstring(std::string& out, std::string_view s) {
  // Room for the 20 digits of the largest 64-bit size, so the conversion cannot run out of space.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, s.size());
  out.append(digits, end);
  out.push_back(':');
  out.append(s);
  out.push_back(',');
}

// The one frame writer. `pack`: an exec frame's words as one field.
std::string writeFrame(std::span<const std::string_view> args, FrameMode mode, const CommandSettings& settings,
                       bool pack) {
  // Both flags are computed here, before the name is made from them, so the name matches the
  // fields that follow.
  mode.settings = !settings.empty();
  mode.packedWords = pack && mode.start == FrameMode::Start::exec && needsPackedWords(args);
  const std::string name = frameModeName(mode);
  std::size_t payload = name.size();
  for (std::string_view word : args) payload += word.size() + 1;
  std::string out;
  std::string settingsData;
  if (mode.settings) settingsData = settingsField(settings);
  out.reserve(payload + settingsData.size() + 24 * (args.size() + 4));
  appendNetstring(out, name);
  if (mode.settings) appendNetstring(out, settingsData);
  switch (mode.start) {
    case FrameMode::Start::exec:
      if (mode.packedWords) {
        appendNetstring(out, packedWordsField(args));
      } else {
        for (std::string_view word : args) appendNetstring(out, word);
      }
      break;
    case FrameMode::Start::sh: {
      std::string joined;
      joined.reserve(payload);
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined.append(args[i]);
      }
      // Without words this is already "0:,", where FrameReader ends the frame; it then skips the
      // closing one as an empty netstring between frames.
      appendNetstring(out, joined);
      break;
    }
  }
  out.append("0:,");
  return out;
}

}  // namespace

std::string netstring(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 24);
  appendNetstring(out, s);
  return out;
}

std::string frameArgv(std::span<const std::string_view> args, FrameMode mode) {
  return writeFrame(args, mode, {}, false);
}

std::string frameCommand(std::span<const std::string_view> args, FrameMode mode, const CommandSettings& settings) {
  return writeFrame(args, mode, settings, true);
}

}  // namespace vorn
