#include "cmd/vornd/frame_head.h"

#include <limits>

#include "netstring/modes.h"
#include "netstring/netstring.h"

namespace vorn {
namespace {

// The shortest netstring, "0:,".
constexpr std::uint64_t kShortest = 3;

}  // namespace

FrameHeadScanner::Verdict FrameHeadScanner::scan(std::string_view front) {
  while (true) {
    const std::string_view part = front.substr(start_);
    const NetstringRead read = readNetstring(part);
    if (!read.ok) return judgePartial(part);
    start_ = front.size() - read.rest.size();
    if (!haveMode_) {
      // An empty netstring in front of the first frame is skipped.
      if (read.field.empty()) continue;
      if (!modes::streamsInput(read.field)) return Verdict::wholeInput;
      haveMode_ = true;
    } else if (read.field.empty()) {
      return Verdict::streamFrame;
    }
  }
}

// `part` is the front of a netstring that readNetstring did not accept: it is
// either cut short, and the bytes still due are counted, or malformed.
FrameHeadScanner::Verdict FrameHeadScanner::judgePartial(std::string_view part) {
  constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
  std::size_t i = 0;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
    negative = part[i] == '-';
    ++i;
  }
  const std::size_t firstDigit = i;
  std::uint64_t value = 0;  // more digits can only make it larger
  for (; i < part.size() && part[i] != ':'; ++i) {
    const unsigned digit = static_cast<unsigned char>(part[i]) - unsigned{'0'};
    if (digit > 9 || value > (max - digit) / 10) return Verdict::ended;
    value = value * 10 + digit;
  }
  const bool haveColon = i < part.size();
  if (negative && value != 0) return Verdict::ended;
  if (haveColon && i == firstDigit) return Verdict::ended;

  std::uint64_t rest = 0;  // of this netstring
  if (haveColon) {
    const std::uint64_t behindColon = part.size() - i - 1;
    // readNetstring refused a complete netstring: its comma is missing.
    if (value + 1 <= behindColon) return Verdict::ended;
    rest = value + 1 - behindColon;
  } else {
    rest = (i == firstDigit ? 2 : 1) + value + 1;  // a digit if none yet, the colon, the payload, the comma
  }
  // Until the mode is read, a frame must still follow; behind a field, at
  // least its terminator. Only an empty netstring in a frame ends it.
  const bool mayEndFrame = haveMode_ && value == 0;
  need_ = rest + (mayEndFrame ? 0 : kShortest);
  return Verdict::needMore;
}

}  // namespace vorn
