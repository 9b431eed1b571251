#include "netstring/netstring.h"

#include <cstdint>
#include <limits>

namespace vorn {
namespace {

// Parses the length field at the front of buf up to its colon: an optional
// sign, then one or more decimal digits, nothing else. Returns the value and
// the position of the colon, or nothing. Any byte other than a digit ends the
// field, so the first non-digit must be the first colon.
struct Length {
  std::uint64_t value;
  std::size_t colon;
};

std::optional<Length> parseLength(std::string_view buf) {
  constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
  std::size_t i = 0;
  bool negative = false;
  if (i < buf.size() && (buf[i] == '+' || buf[i] == '-')) {
    negative = buf[i] == '-';
    ++i;
  }
  const std::size_t firstDigit = i;
  std::uint64_t value = 0;
  for (; i < buf.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(buf[i]) - unsigned{'0'};
    if (digit > 9) break;
    if (value > (max - digit) / 10) return std::nullopt;  // beyond int64: never wrapped
    value = value * 10 + digit;
  }
  if (i == firstDigit || i == buf.size() || buf[i] != ':') return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  return Length{value, i};
}

// The decoder itself, inlined into the frame loop: returned through memory,
// as an out-of-line call must, its result costs the loop a store-forwarding
// stall per netstring.
inline NetstringRead decode(std::string_view buf) {
  const std::optional<Length> length = parseLength(buf);
  if (!length) return {};
  const std::size_t start = length->colon + 1;
  const std::size_t behindColon = buf.size() - start;
  // The payload and its comma must fit; compared without adding to the length.
  if (length->value >= behindColon) return {};
  const auto n = static_cast<std::size_t>(length->value);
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
