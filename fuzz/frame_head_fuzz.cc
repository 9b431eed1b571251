// The daemon's exact reader of a streaming frame against the frame reader:
// fed the input in pieces, of what it asks for, of less, or of any size (as a
// peek shows them), it must end a streaming first frame exactly where the
// frame reader ends it, tell a first mode that does not stream once it has
// it, and find no frame where the frame reader finds none. Fed no more than
// it asks for, it is never given a byte past the frame's end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vornd/frame_head.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/exact_copy.h"
#include "netstring/modes.h"
#include "netstring/netstring.h"

namespace {

using vorn::FrameHeadScanner;

bool streams(std::string_view modeName) {
  const std::optional<vorn::FrameMode> mode = vorn::parseFrameMode(modeName);
  return mode && mode->input == vorn::FrameMode::Input::followsFrame;
}
using vorn::fuzz::check;

struct Outcome {
  FrameHeadScanner::Verdict verdict;
  bool endOfInput;     // the input ended while the scanner still needed bytes
  std::size_t length;  // the bytes the scanner was given
  bool operator==(const Outcome&) const = default;
};

enum class Feed {
  exact,    // reads of what the scanner asks for, as from a terminal
  shorter,  // reads of less, as a pipe may return
  looked,   // pieces of any size, as the bytes that a peek shows
};

// Feeds `in` to the scanner in pieces. `seed` picks the pieces' sizes.
Outcome scanInPieces(std::string_view in, Feed feed, std::uint32_t seed) {
  FrameHeadScanner scanner;
  std::size_t have = 0;
  while (true) {
    // The bytes so far end where their allocation does, as a read's do.
    const vorn::testing::ExactCopy front(in.substr(0, have));
    const FrameHeadScanner::Verdict verdict = scanner.scan(front.view());
    if (verdict == FrameHeadScanner::Verdict::streamFrame) {
      check(scanner.frameEnd() <= have, "the frame ends inside the bytes given");
      check(feed == Feed::looked || scanner.frameEnd() == have, "reads never pass the frame's end");
      return {verdict, false, scanner.frameEnd()};
    }
    if (verdict != FrameHeadScanner::Verdict::needMore) return {verdict, false, have};
    check(scanner.need() >= 1, "the scanner asks for at least one byte");
    if (have == in.size()) return {verdict, true, have};
    const std::size_t left = in.size() - have;
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(scanner.need(), left));
    seed = seed * 1103515245u + 12345u;
    if (feed == Feed::shorter) take = 1 + (seed >> 8) % take;
    if (feed == Feed::looked) take = 1 + (seed >> 8) % left;
    have += take;
  }
}

struct PlainFrame {
  std::string mode;
  std::vector<std::string> fields;
  bool operator==(const PlainFrame&) const = default;
};

std::optional<PlainFrame> firstFrame(std::string_view in) {
  const vorn::testing::ExactCopy exact(in);
  vorn::FrameReader reader(exact.view());
  std::optional<vorn::Frame> frame = reader.nextFrame();
  if (!frame) return std::nullopt;
  PlainFrame copy{std::string(frame->mode), {}};
  for (std::string_view field : frame->fields) copy.fields.emplace_back(field);
  return copy;
}

// Where the first non-empty netstring ends, if the input has one before it
// stops forming netstrings.
std::optional<std::size_t> endOfFirstMode(std::string_view in) {
  std::string_view rest = in;
  while (true) {
    const vorn::NetstringRead read = vorn::readNetstring(rest);
    if (!read.ok) return std::nullopt;
    rest = read.rest;
    if (!read.field.empty()) return in.size() - rest.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto seed = static_cast<std::uint32_t>(size) * 2654435761u | 1u;
  const Outcome outcome = scanInPieces(in, Feed::exact, seed);
  check(outcome.length <= in.size(), "the scanner is never given more than the input");
  // Where the scanner notices that no frame streams, or that none is there,
  // depends on how the pieces fell; where a streaming frame ends does not.
  for (const Feed feed : {Feed::shorter, Feed::looked}) {
    const Outcome other = scanInPieces(in, feed, seed);
    check(other.verdict == outcome.verdict, "pieces of other sizes come to the same verdict");
    check(outcome.verdict != FrameHeadScanner::Verdict::streamFrame || other.length == outcome.length,
          "pieces of other sizes end the streaming frame at the same byte");
  }

  const std::optional<PlainFrame> first = firstFrame(in);
  switch (outcome.verdict) {
    case FrameHeadScanner::Verdict::streamFrame: {
      const std::string_view head = in.substr(0, outcome.length);
      const std::optional<PlainFrame> alone = firstFrame(head);
      check(alone.has_value() && streams(alone->mode), "the bytes read hold a streaming frame");
      check(alone == first, "it is the frame reader's first frame of the whole input");
      check(!firstFrame(head.substr(0, head.size() - 1)), "the frame needs its last byte: nothing was read past it");
      break;
    }
    case FrameHeadScanner::Verdict::wholeInput: {
      // Bytes behind the mode may have been read: the rest is read anyway.
      const std::optional<std::size_t> modeEnd = endOfFirstMode(in);
      check(modeEnd.has_value() && *modeEnd <= outcome.length, "the first mode lies in the bytes read");
      check(!streams(firstFrame(std::string(in.substr(0, *modeEnd)) + "0:,")->mode),
            "the first mode does not stream");
      check(!first || !streams(first->mode), "the frame reader's first frame does not stream");
      break;
    }
    case FrameHeadScanner::Verdict::ended:
    case FrameHeadScanner::Verdict::needMore:
      check(!first, "where the scanner finds no frame, the frame reader finds none");
      break;
  }
  check(outcome.endOfInput == (outcome.verdict == FrameHeadScanner::Verdict::needMore),
        "only the end of the input leaves the scanner wanting");
  return 0;
}
