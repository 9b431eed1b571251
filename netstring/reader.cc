#include "netstring/netstring.h"

#include "netstring/length.h"

namespace vorn {
namespace {

// The decoder itself, inlined into the frame loop: returned through memory,
// as an out-of-line call must, its result costs the loop a store-forwarding
// stall per netstring.
inline NetstringRead decode(std::string_view buf) {
  const LengthField length = scanLength(buf);
  if (length.state != LengthField::State::complete) return {};
  const std::size_t start = length.colon + 1;
  const std::size_t behindColon = buf.size() - start;
  // The payload and its comma must fit; compared without adding to the length.
  if (length.value >= behindColon) return {};
  const auto n = static_cast<std::size_t>(length.value);
  if (buf[start + n] != ',') return {};
  return {buf.substr(start, n), buf.substr(start + n + 1), true};
}

}  // namespace

NetstringRead readNetstring(std::string_view buf) { return decode(buf); }

std::optional<Frame> FrameReader::nextFrame() {
  fields_.clear();  // the storage stays for the next frame
  std::string_view mode;
  // A local, not the member, while the loop runs: growing the field list
  // calls the allocator, after which the member would have to be reloaded.
  std::string_view rest = rest_;
  while (!ended_) {
    const NetstringRead read = decode(rest);
    if (!read.ok) {
      ended_ = true;
      rest = {};
      break;
    }
    rest = read.rest;
    if (mode.empty()) {
      mode = read.field;  // an empty netstring between frames is skipped
    } else if (!read.field.empty()) {
      fields_.push_back(read.field);
    } else {
      rest_ = rest;
      return Frame{mode, fields_};
    }
  }
  rest_ = rest;
  fields_.clear();
  return std::nullopt;
}

}  // namespace vorn
