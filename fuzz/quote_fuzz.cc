// %q quoting: for any bytes the literal is valid UTF-8 with no control byte,
// uses each escape only where nothing plainer would do, and unquotes to
// exactly the bytes it was made from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/quote.h"
#include "fuzz/fuzz_check.h"

namespace {

using vorn::fuzz::check;

// The length of the valid UTF-8 sequence at the front of s, or 0.
std::size_t utf8Length(std::string_view s, char32_t* decoded) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t n;
  char32_t c;
  if (b(0) < 0x80) {
    *decoded = b(0);
    return 1;
  }
  if ((b(0) & 0xe0) == 0xc0) {
    n = 2, c = b(0) & 0x1fu;
  } else if ((b(0) & 0xf0) == 0xe0) {
    n = 3, c = b(0) & 0x0fu;
  } else if ((b(0) & 0xf8) == 0xf0) {
    n = 4, c = b(0) & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    c = c << 6 | (b(i) & 0x3fu);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[n] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0;
  *decoded = c;
  return n;
}

bool validUtf8(std::string_view s) {
  while (!s.empty()) {
    char32_t c;
    const std::size_t n = utf8Length(s, &c);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

std::optional<std::uint32_t> lowerHex(std::string_view digits) {
  std::uint32_t value = 0;
  for (char d : digits) {
    if (d >= '0' && d <= '9') {
      value = value << 4 | static_cast<std::uint32_t>(d - '0');
    } else if (d >= 'a' && d <= 'f') {
      value = value << 4 | static_cast<std::uint32_t>(d - 'a' + 10);
    } else {
      return std::nullopt;  // upper case or no digit at all
    }
  }
  return value;
}

// A Go-style double-quoted literal back to its bytes, or nothing when it is
// not one. Besides, each escape must be the one the quoting rules call for.
std::optional<std::string> unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  while (!q.empty()) {
    const char c = q.front();
    q.remove_prefix(1);
    if (c == '"') return std::nullopt;  // an unescaped quote ends the literal early
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (q.empty()) return std::nullopt;
    const char kind = q.front();
    q.remove_prefix(1);
    std::size_t digits = 0;
    switch (kind) {
      case 'a': out.push_back('\a'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'v': out.push_back('\v'); continue;
      case '\\': out.push_back('\\'); continue;
      case '"': out.push_back('"'); continue;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: return std::nullopt;
    }
    if (q.size() < digits) return std::nullopt;
    const std::optional<std::uint32_t> value = lowerHex(q.substr(0, digits));
    q.remove_prefix(digits);
    if (!value) return std::nullopt;
    if (kind == 'x') {
      // A byte escape stands for a control byte without a letter escape, DEL,
      // or a byte outside valid UTF-8.
      check(*value >= 0x80 || *value == 0x7f || *value < 0x07 || (*value > 0x0d && *value < 0x20),
            "\\x is used only where no letter escape exists");
      out.push_back(static_cast<char>(*value));
      continue;
    }
    if (*value > 0x10ffff || (*value >= 0xd800 && *value <= 0xdfff)) return std::nullopt;
    check(kind == 'u' ? *value >= 0x80 : *value > 0xffff, "\\u and \\U hold the shortest form above ASCII");
    appendUtf8(out, static_cast<char32_t>(*value));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string quoted = vorn::quote(in);
  check(validUtf8(quoted), "the literal is valid UTF-8");
  for (char ch : quoted) {
    const auto c = static_cast<unsigned char>(ch);
    check(c >= 0x20 && c != 0x7f, "the literal holds no control byte");
  }
  const std::optional<std::string> back = unquote(quoted);
  check(back.has_value(), "the literal is a well-formed quoted string");
  check(*back == in, "unquoting gives back the input");
  return 0;
}
