// A second netstring decoder, written plainly from the wire format's rules,
// that the fuzz targets hold the readers against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::fuzz {

struct PlainNetstring {
  std::string_view payload;
  std::size_t size;  // bytes taken from the front, comma included
};

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length field is an optional sign and at least one digit. Its value is
// judged on the digits as text, so no arithmetic can wrap: leading zeros go,
// then more than 19 digits, or 19 digits above "9223372036854775807", is too
// large for a signed 64-bit integer.
inline std::optional<std::uint64_t> plainLength(std::string_view field) {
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

inline std::optional<PlainNetstring> plainNetstring(std::string_view in) {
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

}  // namespace vorn::fuzz
