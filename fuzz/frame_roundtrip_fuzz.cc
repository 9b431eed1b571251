// Writer and reader together: the frame that frameCommand writes for any
// words, empty ones included, in any mode, reads back as exactly one frame
// whose mode names the one written, with the words as its fields for an exec
// start (packed into one field, and read back whole, when a word is empty)
// and their blank-joined text as its one field for an sh start. Without an
// empty word it is frameArgv's frame, byte for byte. Every read is of a copy
// exactly as long as its view, so that a read past the end is seen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "netstring/modes.h"
#include "netstring/netstring.h"
#include "netstring/packed_words.h"
#include "netstring/settings.h"
#include "tests/support/exact_copy.h"

namespace {

using vorn::fuzz::check;
using vorn::testing::ExactCopy;

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text += words[i];
  }
  return text;
}

// Reads every frame of bytes and returns their words as owned copies: the
// fields, or the words of a packed field.
std::vector<std::vector<std::string>> framesOf(std::string_view bytes, vorn::FrameMode expectedMode) {
  const ExactCopy exact(bytes);
  std::vector<std::vector<std::string>> frames;
  vorn::FrameReader reader(exact.view());
  while (std::optional<vorn::Frame> frame = reader.nextFrame()) {
    const std::optional<vorn::FrameMode> mode = vorn::parseFrameMode(frame->mode);
    check(mode == expectedMode, "the frame keeps its mode");
    if (!mode->packedWords) {
      frames.emplace_back(frame->fields.begin(), frame->fields.end());
      continue;
    }
    check(frame->fields.size() == 1, "packed words are one field");
    const std::optional<std::vector<std::string_view>> words = vorn::readPackedWords(frame->fields.front());
    check(words.has_value(), "a packed field reads whole");
    frames.emplace_back(words->begin(), words->end());
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto cutSeed = provider.ConsumeIntegral<std::uint32_t>();
  vorn::FrameMode mode{
      .start = provider.ConsumeBool() ? vorn::FrameMode::Start::sh : vorn::FrameMode::Start::exec,
      .input = provider.PickValueInArray({vorn::FrameMode::Input::readToEnd, vorn::FrameMode::Input::followsFrame,
                                          vorn::FrameMode::Input::terminal, vorn::FrameMode::Input::empty,
                                          vorn::FrameMode::Input::guarded}),
  };
  const bool sh = mode.start == vorn::FrameMode::Start::sh;
  std::vector<std::string> words;
  while (provider.remaining_bytes() > 0) words.push_back(provider.ConsumeRandomLengthString());
  const std::vector<std::string_view> args(words.begin(), words.end());
  const std::string frameData = vorn::frameCommand(args, mode, {});
  mode.packedWords = !sh && vorn::needsPackedWords(args);
  if (!mode.packedWords) check(frameData == vorn::frameArgv(args, mode), "without an empty word, frameArgv's frame");

  std::vector<std::string> expected = words;
  if (sh) {
    expected.clear();
    if (!joined(words).empty()) expected.push_back(joined(words));
  }
  const auto frames = framesOf(frameData, mode);
  check(frames.size() == 1, "one frame comes back");
  check(frames.front() == expected, "the words come back as written");

  // Frames stand back to back on the wire: two copies read as two frames.
  const auto twice = framesOf(frameData + frameData, mode);
  check(twice.size() == 2 && twice[0] == expected && twice[1] == expected, "back-to-back frames read apart");

  // Cut short anywhere, the frame is dropped, never run in part. The one
  // exception: the sh frame of an empty text, such as 2:sh,0:,0:, is whole
  // before its second empty netstring, which a reader skips.
  const std::size_t cut = cutSeed % frameData.size();
  const std::size_t wholeAt = sh && expected.empty() ? frameData.size() - 3 : frameData.size();
  const auto cutFrames = framesOf(std::string_view(frameData).substr(0, cut), mode);
  check(cut < wholeAt ? cutFrames.empty() : cutFrames == frames, "a truncated frame yields nothing");
  return 0;
}
