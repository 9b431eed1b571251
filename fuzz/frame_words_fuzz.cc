// The frame's words, both ways. Any bytes, encoded into words and decoded
// again, come back whole, and the frame reader finds in them the frames it
// finds in the bytes as they came on an input. Any text, cut into words, is
// decoded as a plain decoder written from the rules decodes it, and what is
// accepted is the one spelling the encoder makes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "netstring/frame_words.h"
#include "netstring/netstring.h"

namespace {

using vorn::fuzz::check;

struct Read {
  std::string mode;
  std::vector<std::string> fields;
  bool operator==(const Read&) const = default;
};

std::vector<Read> frames(std::string_view in) {
  std::vector<Read> out;
  vorn::FrameReader reader(in);
  while (std::optional<vorn::Frame> frame = reader.nextFrame()) {
    Read read{std::string(frame->mode), {}};
    for (std::string_view field : frame->fields) read.fields.emplace_back(field);
    out.push_back(std::move(read));
  }
  return out;
}

// Bit by bit: each character gives six bits, each eight bits a byte, and
// what is left at the end must be fewer than eight bits, all zero, and not
// six of them (a lone character).
std::optional<std::string> plainDecode(const std::vector<std::string_view>& words) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<int> bits;
  for (std::string_view word : words) {
    if (word.empty()) return std::nullopt;
    for (char c : word) {
      const std::size_t value = alphabet.find(c);
      if (c == '\0' || value == std::string::npos) return std::nullopt;
      for (int b = 5; b >= 0; --b) bits.push_back(static_cast<int>(value >> b & 1));
    }
  }
  const std::size_t whole = bits.size() / 8 * 8;
  if (bits.size() - whole == 6) return std::nullopt;
  for (std::size_t i = whole; i < bits.size(); ++i) {
    if (bits[i] != 0) return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < whole; i += 8) {
    int byte = 0;
    for (std::size_t b = 0; b < 8; ++b) byte = byte << 1 | bits[i + b];
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

void roundTrip(std::string_view bytes) {
  const std::vector<std::string> words = vorn::encodeFrameWords(bytes);
  std::vector<std::string_view> views;
  for (std::size_t i = 0; i < words.size(); ++i) {
    check(!words[i].empty() && words[i].size() <= vorn::kFrameWordChars, "each word is 1 to 4000 characters");
    check(i + 1 == words.size() || words[i].size() == vorn::kFrameWordChars, "only the last word is short");
    check(words[i].front() != '-', "no word begins with a dash");
    views.push_back(words[i]);
  }
  const std::optional<std::string> back = vorn::decodeFrameWords(views);
  check(back.has_value() && *back == bytes, "the words decode to the bytes encoded");
  check(frames(*back) == frames(bytes), "the reader finds the same frames in the decoded bytes");
}

void decodeText(std::string_view text) {
  // Cut at each ' ', so that empty words and every cut come up.
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = text.find(' ', start);
    words.push_back(text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  const std::optional<std::string> decoded = vorn::decodeFrameWords(words);
  check(decoded == plainDecode(words), "the decoder agrees with the plain one");
  if (!decoded) return;
  std::string joined;
  for (std::string_view word : words) joined.append(word);
  std::string again;
  for (const std::string& word : vorn::encodeFrameWords(*decoded)) again.append(word);
  check(again == joined, "an accepted text is the encoder's own spelling");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    roundTrip(in);
  } else {
    decodeText(in);
  }
  return 0;
}
