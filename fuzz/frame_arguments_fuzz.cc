// Where a forced vornd finds its frame's words in SSH_ORIGINAL_COMMAND. Any
// text: the words found are pieces of it, none empty or holding a blank,
// and a text without a quote is read as plain words behind the program's
// name. Lines built as the client builds them, `sh -c 'SCRIPT' NAME WORD...`
// (`exec sh -c ...` from older clients) and `NAME WORD...`, give back exactly
// their words, whatever the script holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vornd/frame_arguments.h"
#include "fuzz/fuzz_check.h"

namespace {

using vorn::fuzz::check;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Written from the rules rather than taken from the code under test: the
// blank-separated words of `text`.
std::vector<std::string> plainWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (!isBlank(c)) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::optional<std::vector<std::string>> find(const std::string& text) {
  const std::optional<vorn::FrameWords> found = vorn::findFrameWords({}, text.c_str());
  if (!found) return std::nullopt;
  check(found->fromOriginalCommand, "the words are said to come from SSH_ORIGINAL_COMMAND");
  check(!found->words.empty(), "words are found or nothing is");
  std::vector<std::string> words;
  for (const std::string_view word : found->words) {
    check(word.data() >= text.data() && word.data() + word.size() <= text.data() + text.size(),
          "each word is a piece of the text");
    check(!word.empty() && word.find_first_of(" \t") == std::string_view::npos, "each word is one, without blanks");
    words.emplace_back(word);
  }
  // Whatever is found may be decoded; the decoder is fuzzed on its own.
  (void)vorn::decodeFrameArguments(*found);
  return words;
}

void anyText(std::string_view in) {
  const std::string text(in.substr(0, in.find('\0')));  // an environment variable ends at a zero byte
  const std::optional<std::vector<std::string>> found = find(text);
  if (text.find('\'') != std::string::npos) return;
  std::vector<std::string> behind = plainWords(text);
  if (!behind.empty()) behind.erase(behind.begin());
  check(found.value_or(std::vector<std::string>{}) == behind,
        "without a quote, the words are those behind the program's name");
}

// The input as a script (up to the first newline, without quotes and zero
// bytes) and words (blank-separated behind it, the first of them the name).
void builtLines(std::string_view in) {
  const std::size_t newline = in.find('\n');
  std::string script;
  for (const char c : in.substr(0, newline)) {
    if (c != '\'' && c != '\0') script.push_back(c);
  }
  std::string rest;
  if (newline != std::string_view::npos) {
    for (const char c : in.substr(newline + 1)) {
      if (c != '\'' && c != '\0' && c != '\n') rest.push_back(c);
    }
  }
  std::vector<std::string> words = plainWords(rest);
  std::string name = "vornd";
  if (!words.empty()) {
    name = words.front();
    words.erase(words.begin());
  }
  std::string joined;
  for (const std::string& word : words) joined += " " + word;
  const std::optional<std::vector<std::string>> none;
  const std::optional<std::vector<std::string>> expected = words.empty() ? none : std::optional(words);
  check(find("sh -c '" + script + "' " + name + joined) == expected,
        "the finder's line gives the words behind its script and name");
  check(find("exec sh -c '" + script + "' " + name + joined) == expected,
        "an older client's finder line, exec first, gives the same words");
  check(find(name + joined) == expected, "a plain line gives the words behind the program's name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    anyText(in);
  } else {
    builtLines(in);
  }
  return 0;
}
