// The daemon's exact reader of a streaming frame against the frame reader:
// fed the input in reads no longer than it asks for, it must stop exactly
// where the frame reader ends the same input's first frame when that frame
// streams, once it has the first mode when that does not stream, and find no
// frame where the frame reader finds none. It never asks for a byte the input
// does not hold before the frame's end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vornd/frame_head.h"
#include "fuzz/fuzz_check.h"
#include "netstring/netstring.h"

namespace {

using vorn::FrameHeadScanner;
using vorn::fuzz::check;

struct Outcome {
  FrameHeadScanner::Verdict verdict;
  bool endOfInput;     // the input ended while the scanner still needed bytes
  std::size_t length;  // the bytes the scanner was given
  bool operator==(const Outcome&) const = default;
};

// Feeds `in` in reads of at most what the scanner asks for; `shorter` picks
// a smaller read each time, as a pipe may return.
Outcome scanInReads(std::string_view in, std::uint32_t shorter) {
  FrameHeadScanner scanner;
  std::size_t have = 0;
  while (true) {
    const FrameHeadScanner::Verdict verdict = scanner.scan(in.substr(0, have));
    if (verdict != FrameHeadScanner::Verdict::needMore) return {verdict, false, have};
    check(scanner.need() >= 1, "the scanner asks for at least one byte");
    if (have == in.size()) return {verdict, true, have};
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(scanner.need(), in.size() - have));
    if (shorter != 0) {
      shorter = shorter * 1103515245u + 12345u;
      take = 1 + (shorter >> 8) % take;
    }
    have += take;
  }
}

struct PlainFrame {
  std::string mode;
  std::vector<std::string> fields;
  bool operator==(const PlainFrame&) const = default;
};

std::optional<PlainFrame> firstFrame(std::string_view in) {
  vorn::FrameReader reader(in);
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
  const Outcome outcome = scanInReads(in, 0);
  check(outcome.length <= in.size(), "the scanner is never given more than the input");
  // Where the scanner notices that no frame streams, or that none is there,
  // depends on how the reads fell; where a streaming frame ends does not.
  const Outcome shorter = scanInReads(in, static_cast<std::uint32_t>(size) * 2654435761u | 1u);
  check(shorter.verdict == outcome.verdict, "shorter reads come to the same verdict");
  check(outcome.verdict != FrameHeadScanner::Verdict::streamFrame || shorter.length == outcome.length,
        "shorter reads end the streaming frame at the same byte");

  const std::optional<PlainFrame> first = firstFrame(in);
  switch (outcome.verdict) {
    case FrameHeadScanner::Verdict::streamFrame: {
      const std::string_view head = in.substr(0, outcome.length);
      const std::optional<PlainFrame> alone = firstFrame(head);
      check(alone.has_value() && vorn::streamsInput(alone->mode), "the bytes read hold a streaming frame");
      check(alone == first, "it is the frame reader's first frame of the whole input");
      check(!firstFrame(head.substr(0, head.size() - 1)), "the frame needs its last byte: nothing was read past it");
      break;
    }
    case FrameHeadScanner::Verdict::wholeInput: {
      // Bytes behind the mode may have been read: the rest is read anyway.
      const std::optional<std::size_t> modeEnd = endOfFirstMode(in);
      check(modeEnd.has_value() && *modeEnd <= outcome.length, "the first mode lies in the bytes read");
      check(!vorn::streamsInput(firstFrame(std::string(in.substr(0, *modeEnd)) + "0:,")->mode),
            "the first mode does not stream");
      check(!first || !vorn::streamsInput(first->mode), "the frame reader's first frame does not stream");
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
