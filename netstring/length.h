// The length field in front of a netstring's colon, read from bytes that may
// end inside it: shared by the frame reader, which has the whole input, and
// the daemon's exact read of a streaming frame, which has only its front.
// Inline, since the reader's loop runs it once per netstring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vorn {

struct LengthField {
  enum class State {
    complete,  // value and colon are known
    cutShort,  // the bytes end before the colon; value is a lower bound
    malformed  // no netstring begins with these bytes
  };
  State state;
  std::uint64_t value;  // the digits so far
  std::size_t colon;    // where the colon is (complete) or the bytes end (cutShort)
  bool digits;          // at least one digit has been read
};

// An optional sign, then one or more decimal digits up to the colon, never
// beyond int64's range, and no negative value but zero: the field is read
// in full and compared with nothing, so no sum can overflow.
inline LengthField scanLength(std::string_view buf) {
  constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
  std::size_t i = 0;
  bool negative = false;
  if (i < buf.size() && (buf[i] == '+' || buf[i] == '-')) {
    negative = buf[i] == '-';
    ++i;
  }
  const std::size_t firstDigit = i;
  std::uint64_t value = 0;  // more digits can only make it larger
  for (; i < buf.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(buf[i]) - unsigned{'0'};
    if (digit > 9) break;
    if (value > (max - digit) / 10) return {LengthField::State::malformed, value, i, true};
    value = value * 10 + digit;
  }
  const bool digits = i > firstDigit;
  if (negative && value != 0) return {LengthField::State::malformed, value, i, digits};
  if (i == buf.size()) return {LengthField::State::cutShort, value, i, digits};
  if (buf[i] != ':' || !digits) return {LengthField::State::malformed, value, i, digits};
  return {LengthField::State::complete, value, i, true};
}

}  // namespace vorn
