/*
 * Writes a byte string in double quotes with escapes for whatever is not printable. quote takes
 * one UTF-8 sequence at a time off the front: decodeUtf8 gives its code point and length, and
 * isPrintable decides whether the bytes are copied as they are. Bytes that form no valid sequence
 * are escaped singly, so any input has a result.
 */
#include "common/quote.h"

#include <algorithm>
#include <cstdint>

#include "common/printable.h"

namespace vorn {

bool isPrintable(char32_t c) {
  const CodeRange* end = kPrintableRanges + kPrintableRangeCount;
  // This finds the first range that starts after c. As the ranges are sorted and disjoint, only
  // the one before it can hold c.
  const CodeRange* range =
      std::upper_bound(kPrintableRanges, end, c, [](char32_t v, const CodeRange& r) { return v < r.first; });
  return range != kPrintableRanges && c <= (range - 1)->last;
}

namespace {

struct Decoded {
  char32_t c;
  std::size_t length;  // 0 when the bytes at the front form no valid UTF-8
};

// Decodes one UTF-8 sequence, rejecting overlong forms, surrogates and code
// points above U+10FFFF.
Decoded decodeUtf8(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Read without a check of the size, so s must not be empty.
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  char32_t c;
  char32_t min;
  // 0xc0 and 0xc1 could only begin overlong forms.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2, c = b0 & 0x1fu, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3, c = b0 & 0x0fu, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4, c = b0 & 0x07u, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (s.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return {0, 0};
    // For the bytes c3 a9, c starts as 3 and becomes (3 << 6) | 0x29 = 0xe9.
    c = (c << 6) | (byte(i) & 0x3fu);
  }
  if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return {0, 0};
  return {c, length};
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The highest digit comes first: 0xad in 4 digits gives "00ad".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xf]);
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    const Decoded d = decodeUtf8(s);
    if (d.length == 0) {
      out.append("\\x");
      appendHex(out, static_cast<unsigned char>(s[0]), 2);
      // Only one byte goes, so a valid sequence right behind it is still decoded.
      s.remove_prefix(1);
      continue;
    }
    const char32_t c = d.c;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (isPrintable(c)) {
      out.append(s.substr(0, d.length));
    } else {
      switch (c) {
        case '\a': out.append("\\a"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\v': out.append("\\v"); break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out.append("\\x");
            appendHex(out, c, 2);
          } else if (c <= 0xffff) {
            out.append("\\u");
            appendHex(out, c, 4);
          } else {
            out.append("\\U");
            appendHex(out, c, 8);
          }
      }
    }
    s.remove_prefix(d.length);
  }
  out.push_back('"');
  return out;
}

}  // namespace vorn
