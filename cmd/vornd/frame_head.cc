#include "cmd/vornd/frame_head.h"

#include <optional>

#include "netstring/length.h"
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
      const std::optional<FrameMode> mode = parseFrameMode(read.field);
      if (!mode || mode->input != FrameMode::Input::followsFrame) return Verdict::wholeInput;
      haveMode_ = true;
    } else if (read.field.empty()) {
      return Verdict::streamFrame;
    }
  }
}

// `part` is the front of a netstring that readNetstring did not accept: it is
// either cut short, and the bytes still due are counted, or malformed.
FrameHeadScanner::Verdict FrameHeadScanner::judgePartial(std::string_view part) {
  const LengthField length = scanLength(part);
  if (length.state == LengthField::State::malformed) return Verdict::ended;
  const std::uint64_t value = length.value;

  std::uint64_t rest = 0;  // of this netstring
  if (length.state == LengthField::State::complete) {
    const std::uint64_t behindColon = part.size() - length.colon - 1;
    // readNetstring refused a complete netstring: its comma is missing.
    if (value + 1 <= behindColon) return Verdict::ended;
    rest = value + 1 - behindColon;
  } else {
    rest = (length.digits ? 1 : 2) + value + 1;  // a digit if none yet, the colon, the payload, the comma
  }
  // Until the mode is read, a frame must still follow; behind a field, at
  // least its terminator. Only an empty netstring in a frame ends it.
  const bool mayEndFrame = haveMode_ && value == 0;
  need_ = rest + (mayEndFrame ? 0 : kShortest);
  return Verdict::needMore;
}

}  // namespace vorn
