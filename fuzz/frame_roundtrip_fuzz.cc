// Writer and reader together: the frame that frameArgv writes for non-empty
// words, in any mode, reads back as exactly one frame whose mode names the
// one written, with the words as its fields for an exec start and their
// blank-joined text as its one field for an sh start.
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

namespace {

using vorn::fuzz::check;

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text += words[i];
  }
  return text;
}

// Reads every frame of bytes and returns them as owned copies.
std::vector<std::vector<std::string>> framesOf(std::string_view bytes, vorn::FrameMode expectedMode) {
  std::vector<std::vector<std::string>> frames;
  vorn::FrameReader reader(bytes);
  while (std::optional<vorn::Frame> frame = reader.nextFrame()) {
    check(vorn::parseFrameMode(frame->mode) == expectedMode, "the frame keeps its mode");
    frames.emplace_back(frame->fields.begin(), frame->fields.end());
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto cutSeed = provider.ConsumeIntegral<std::uint32_t>();
  const vorn::FrameMode mode{
      .start = provider.ConsumeBool() ? vorn::FrameMode::Start::sh : vorn::FrameMode::Start::exec,
      .input = provider.PickValueInArray(
          {vorn::FrameMode::Input::readToEnd, vorn::FrameMode::Input::followsFrame, vorn::FrameMode::Input::terminal}),
  };
  const bool sh = mode.start == vorn::FrameMode::Start::sh;
  std::vector<std::string> words;
  while (provider.remaining_bytes() > 0) {
    std::string word = provider.ConsumeRandomLengthString();
    if (!word.empty()) words.push_back(std::move(word));
  }
  const std::vector<std::string_view> args(words.begin(), words.end());
  const std::string frameData = vorn::frameArgv(args, mode);

  std::vector<std::string> expected = words;
  if (sh) {
    expected.clear();
    if (!words.empty()) expected.push_back(joined(words));
  }
  const auto frames = framesOf(frameData, mode);
  check(frames.size() == 1, "one frame comes back");
  check(frames.front() == expected, "the fields come back as written");

  // Frames stand back to back on the wire: two copies read as two frames.
  const auto twice = framesOf(frameData + frameData, mode);
  check(twice.size() == 2 && twice[0] == expected && twice[1] == expected, "back-to-back frames read apart");

  // Cut short anywhere, the frame is dropped, never run in part. The one
  // exception: the sh frame for no words, such as 2:sh,0:,0:, is whole
  // before its second empty netstring, which a reader skips.
  const std::size_t cut = cutSeed % frameData.size();
  const std::size_t wholeAt = sh && words.empty() ? frameData.size() - 3 : frameData.size();
  const auto cutFrames = framesOf(std::string_view(frameData).substr(0, cut), mode);
  check(cut < wholeAt ? cutFrames.empty() : cutFrames == frames, "a truncated frame yields nothing");
  return 0;
}
