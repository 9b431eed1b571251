// The reader of packed words (the field of an exec frame with an empty word)
// against a plain decoder of the same rules: netstrings from the field's
// first byte to its last, each a word, the empty one too. What it accepts it
// yields as views into the field, and those words packed again read back the
// same. The field is a copy exactly as long as the input, so that a read
// past its end is seen.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/plain_netstring.h"
#include "netstring/packed_words.h"
#include "tests/support/exact_copy.h"

namespace {

using vorn::fuzz::check;

std::optional<std::vector<std::string_view>> plainWords(std::string_view field) {
  std::vector<std::string_view> words;
  while (!field.empty()) {
    const std::optional<vorn::fuzz::PlainNetstring> ns = vorn::fuzz::plainNetstring(field);
    if (!ns) return std::nullopt;
    words.push_back(ns->payload);
    field.remove_prefix(ns->size);
  }
  return words;
}

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vorn::testing::ExactCopy exact(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view field = exact.view();
  const std::optional<std::vector<std::string_view>> words = vorn::readPackedWords(field);
  const std::optional<std::vector<std::string_view>> plain = plainWords(field);
  check(words.has_value() == plain.has_value(), "the reader accepts what the plain decoder accepts");
  if (!words) return 0;
  check(*words == *plain, "the reader yields the plain decoder's words");
  for (std::string_view word : *words) check(word.empty() || inside(word, field), "each word is a view into the field");
  const std::string again = vorn::packedWordsField(*words);
  const std::optional<std::vector<std::string_view>> reread = vorn::readPackedWords(again);
  check(reread.has_value() && *reread == *words, "the words packed again read back the same");
  // The canonical spelling packs to itself.
  check(vorn::packedWordsField(*reread) == again, "packing is canonical");
  return 0;
}
