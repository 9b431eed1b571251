// The frame's words, both ways. Any bytes, encoded into words and decoded
// again, come back whole, and the frame reader finds in them the frames it
// finds in the bytes as they came on an input. Any text, cut into words, is
// decoded as a plain decoder written from the rules decodes it, and what is
// accepted is the one spelling the encoder makes. And the words of a sh text
// (--no-vornd): any tokens come back through a plain decoder of what the
// host's tr and printf do, in words every login shell passes on, and a
// token single-quoted for sh reads back as itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "netstring/frame_words.h"
#include "netstring/netstring.h"
#include "netstring/shell_words.h"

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

// What the host's decoder makes of the words: joined, "@" a blank, "%" and
// three octal digits the byte they name.
std::optional<std::string> plainShellDecode(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += word;
  std::string out;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '@') {
      out.push_back(' ');
      continue;
    }
    if (joined[i] != '%') {
      out.push_back(joined[i]);
      continue;
    }
    if (i + 3 >= joined.size()) return std::nullopt;
    int value = 0;
    for (std::size_t k = 1; k <= 3; ++k) {
      if (joined[i + k] < '0' || joined[i + k] > '7') return std::nullopt;
      value = value * 8 + (joined[i + k] - '0');
    }
    if (value > 255) return std::nullopt;
    out.push_back(static_cast<char>(value));
    i += 3;
  }
  return out;
}

// sh's reading of a word of quotes alone: within '...' every byte is
// itself; outside, a backslash quotes the next byte.
std::optional<std::string> plainShUnquote(std::string_view word) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '\'') {
      quoted = !quoted;
    } else if (quoted) {
      out.push_back(word[i]);
    } else if (word[i] == '\\' && i + 1 < word.size()) {
      out.push_back(word[++i]);
    } else {
      return std::nullopt;  // nothing else stands outside the quotes
    }
  }
  if (quoted) return std::nullopt;
  return out;
}

bool isPlainWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_.,:/+%@-").find(c) != std::string_view::npos;
}

void shellWords(std::string_view in) {
  // Tokens cut at each zero byte; a long run of one byte makes long tokens.
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t zero = in.find('\0', start);
    tokens.emplace_back(in.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
    if (zero == std::string_view::npos) break;
    start = zero + 1;
  }
  if (!tokens.empty() && tokens.front().size() == 1) {
    // A one-byte first token stands for a long one: the cuts between words.
    tokens.front().assign(static_cast<unsigned char>(tokens.front()[0]) * 40, tokens.front()[0]);
  }
  const std::vector<std::string> words = vorn::encodeShellWords(tokens);
  std::size_t starts = 0;
  for (const std::string& word : words) {
    check(!word.empty() && word.size() <= vorn::kShellWordChars, "each word is 1 to 4000 characters");
    check(word.front() != '%' && word.front() != '-', "no word begins with \"%\" or \"-\"");
    for (const char c : word) check(isPlainWordChar(c), "every character is one that every login shell passes on");
    check(word.find('@', 1) == std::string::npos, "\"@\" only begins a word");
    if (word.front() == '@') ++starts;
  }
  check(starts == tokens.size(), "every token begins a word of its own");
  std::string want;
  for (const std::string& token : tokens) want.append(" ").append(token);
  check(plainShellDecode(words) == want, "the words decode to the tokens, each behind a blank");
  for (const std::string& token : tokens) {
    check(plainShUnquote(vorn::shellQuoted(token)) == token, "a quoted token reads back as itself");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    roundTrip(in);
  } else if ((data[0] & 2) == 0) {
    decodeText(in);
  } else {
    shellWords(in);
  }
  return 0;
}
