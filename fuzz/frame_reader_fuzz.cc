// The frame reader against a second decoder written plainly from the wire
// format's rules: for every input both must yield the same frames, in order,
// and stop at the same place.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "netstring/netstring.h"

namespace {

using vorn::fuzz::check;

struct PlainFrame {
  std::string mode;
  std::vector<std::string> fields;
  bool operator==(const PlainFrame&) const = default;
};

struct PlainNetstring {
  std::string_view payload;
  std::size_t size;  // bytes taken from the front, comma included
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length field is an optional sign and at least one digit. Its value is
// judged on the digits as text, so no arithmetic can wrap: leading zeros go,
// then more than 19 digits, or 19 digits above "9223372036854775807", is too
// large for a signed 64-bit integer.
std::optional<std::uint64_t> plainLength(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  for (char c : field) {
    if (!isDigit(c)) return std::nullopt;
  }
  while (field.size() > 1 && field.front() == '0') field.remove_prefix(1);
  constexpr std::string_view kInt64Max = "9223372036854775807";
  if (field.size() > kInt64Max.size()) return std::nullopt;
  if (field.size() == kInt64Max.size() && field > kInt64Max) return std::nullopt;
  if (negative && field != "0") return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

std::optional<PlainNetstring> plainNetstring(std::string_view in) {
  const std::size_t colon = in.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> length = plainLength(in.substr(0, colon));
  if (!length) return std::nullopt;
  const std::size_t behind = in.size() - colon - 1;
  // The payload and the comma must both be there.
  if (*length >= behind) return std::nullopt;
  const auto n = static_cast<std::size_t>(*length);
  if (in[colon + 1 + n] != ',') return std::nullopt;
  return PlainNetstring{in.substr(colon + 1, n), colon + 1 + n + 1};
}

std::vector<PlainFrame> plainFrames(std::string_view in) {
  std::vector<PlainFrame> frames;
  std::optional<PlainFrame> open;
  while (std::optional<PlainNetstring> ns = plainNetstring(in)) {
    in.remove_prefix(ns->size);
    if (!open) {
      if (!ns->payload.empty()) open = PlainFrame{std::string(ns->payload), {}};
    } else if (!ns->payload.empty()) {
      open->fields.emplace_back(ns->payload);
    } else {
      frames.push_back(std::move(*open));
      open.reset();
    }
  }
  return frames;  // a frame still open here is dropped
}

std::vector<PlainFrame> readerFrames(std::string_view in) {
  std::vector<PlainFrame> frames;
  vorn::FrameReader reader(in);
  while (std::optional<vorn::Frame> frame = reader.nextFrame()) {
    PlainFrame copy{std::string(frame->mode), {}};
    for (std::string_view field : frame->fields) copy.fields.emplace_back(field);
    frames.push_back(std::move(copy));
  }
  // Once ended, the reader stays ended.
  check(!reader.nextFrame(), "an ended reader stays ended");
  return frames;
}

// A yielded view must lie inside the input, since the reader copies nothing.
bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void checkViews(std::string_view in) {
  vorn::FrameReader reader(in);
  while (std::optional<vorn::Frame> frame = reader.nextFrame()) {
    check(!frame->mode.empty() && inside(frame->mode, in), "the mode is a non-empty view into the input");
    for (std::string_view field : frame->fields) {
      check(!field.empty() && inside(field, in), "each field is a non-empty view into the input");
    }
  }
}

void checkSingleNetstring(std::string_view in) {
  const vorn::NetstringRead read = vorn::readNetstring(in);
  const std::optional<PlainNetstring> plain = plainNetstring(in);
  check(read.ok == plain.has_value(), "readNetstring accepts what the plain decoder accepts");
  if (!read.ok) {
    check(read.field.empty() && read.rest.empty(), "a failed read leaves field and rest empty");
    return;
  }
  check(read.field.data() == plain->payload.data() && read.field.size() == plain->payload.size(),
        "the payload is the same bytes of the input");
  check(read.rest.data() == in.data() + plain->size && read.rest.size() == in.size() - plain->size,
        "the rest begins behind the comma");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer's buffer has exactly this size, so AddressSanitizer sees any
  // read past its end.
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  checkSingleNetstring(in);
  checkViews(in);
  check(readerFrames(in) == plainFrames(in), "the reader yields the frames of the plain decoder");
  return 0;
}
