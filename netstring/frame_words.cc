/*
 * Turns a frame's bytes into words of unpadded base64 and back. Encoding makes one long text and
 * then cuts it into words; decoding carries its bits across word boundaries, so a cut may fall
 * anywhere, even inside a group of four characters. The decoder refuses empty words, characters
 * outside the alphabet (the padding sign "=" among them), impossible lengths and stray bits at the
 * end.
 */
#include "netstring/frame_words.h"

#include <array>
#include <cstdint>

namespace vorn {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xff;

// Inverts the alphabet at compile time. The marker 0xff cannot clash with a real value, as those
// run from 0 to 63.
constexpr std::array<std::uint8_t, 256> makeValues() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}
constexpr std::array<std::uint8_t, 256> kValues = makeValues();

// Three bytes become four characters; one or two left over become two or three, without padding.
// The single byte "M" (0x4d) gives the values 19 and 16, so "TQ".
std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over its
  // neighbours in the group.
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out.push_back(kAlphabet[group >> 18 & 63]);
    out.push_back(kAlphabet[group >> 12 & 63]);
    out.push_back(kAlphabet[group >> 6 & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  const std::size_t left = bytes.size() - i;
  if (left == 1) {
    const std::uint32_t group = at(i) << 16;
    out.push_back(kAlphabet[group >> 18 & 63]);
    out.push_back(kAlphabet[group >> 12 & 63]);
  } else if (left == 2) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8;
    out.push_back(kAlphabet[group >> 18 & 63]);
    out.push_back(kAlphabet[group >> 12 & 63]);
    out.push_back(kAlphabet[group >> 6 & 63]);
  }
  return out;
}

}  // namespace

std::vector<std::string> encodeFrameWords(std::string_view frame) {
  const std::string text = encode(frame);
  std::vector<std::string> words;
  // Only the last word can be shorter, and an empty frame gives no words at all.
  for (std::size_t at = 0; at < text.size(); at += kFrameWordChars) words.push_back(text.substr(at, kFrameWordChars));
  return words;
}

std::optional<std::string> decodeFrameWords(std::span<const std::string_view> words) {
  std::size_t chars = 0;
  for (std::string_view word : words) {
    if (word.empty()) return std::nullopt;
    chars += word.size();
  }
  // A last group of one character would carry 6 bits: less than a byte.
  if (chars % 4 == 1) return std::nullopt;
  std::string out;
  // Whole groups give three bytes each, and a last group of two or three characters adds one or
  // two.
  out.reserve(chars / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;  // bits held in `bits`, below 8 after each step
  for (std::string_view word : words) {
    for (const char c : word) {
      const std::uint8_t value = kValues[static_cast<unsigned char>(c)];
      if (value == kNotInAlphabet) return std::nullopt;
      // At most 6 bits are held before a step, so 12 after it; the 14-bit mask drops only bits
      // already written out and keeps the shift from overflowing.
      bits = (bits << 6 | value) & 0x3fff;
      held += 6;
      if (held >= 8) {
        held -= 8;
        // For "TQ", 12 bits are held: the upper 8 give "M" and the 4 left are zero. "TR" would
        // give the same byte but leave a 1 behind, so it is refused at the end.
        out.push_back(static_cast<char>(bits >> held & 0xff));
      }
    }
  }
  // The encoder fills the bits behind the last byte with zeros; anything else
  // is a second spelling of the same bytes, which is refused.
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace vorn
