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
#include "fuzz/plain_netstring.h"
#include "netstring/netstring.h"

namespace {

using vorn::fuzz::check;
using vorn::fuzz::PlainNetstring;
using vorn::fuzz::plainNetstring;

struct PlainFrame {
  std::string mode;
  std::vector<std::string> fields;
  bool operator==(const PlainFrame&) const = default;
};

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
