#include "common/quote.h"

#include <gtest/gtest.h>

#include "common/printable.h"

namespace vorn {
namespace {

using namespace std::string_literals;

TEST(Quote, WritesADoubleQuotedLiteral) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"ssh", R"("ssh")"},
      {"a b", R"("a b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\tb", R"("a\tb")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1b\x1f\x7f"s, R"("\x01\x1b\x1f\x7f")"},
      {"\0"s, R"("\x00")"},
      {"exec ", R"("exec ")"},
      {"~!#$%&'()*+,-./:;<=>?@[]^_`{|}", R"("~!#$%&'()*+,-./:;<=>?@[]^_`{|}")"},
      // Printable beyond ASCII: letters, marks, symbols, the replacement character.
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"e\xcc\x81", "\"e\xcc\x81\""},
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      // Not printable: C1 controls, other spaces, format characters, unassigned, private use.
      {"\xc2\x80", R"("\u0080")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xc2\xad", R"("\u00ad")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xef\xbf\xbf", R"("\uffff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      // Invalid UTF-8, one escape per byte.
      {"\xff", R"("\xff")"},
      {"a\x80z", R"("a\x80z")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // a surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // beyond U+10FFFF
      {"\xe2\x82\xe2\x82\xac", "\"\\xe2\\x82\xe2\x82\xac\""},
  };
  for (const auto& [input, quoted] : cases) EXPECT_EQ(quote(input), quoted) << quoted;
}

TEST(Printable, FollowsUnicodeFifteenCategories) {
  EXPECT_TRUE(isPrintable(' '));
  EXPECT_TRUE(isPrintable('~'));
  EXPECT_FALSE(isPrintable(0x7f));
  EXPECT_FALSE(isPrintable(0x3000));  // ideographic space (Zs)
  EXPECT_TRUE(isPrintable(0x4e00));   // inside the CJK range given by First/Last lines
  EXPECT_TRUE(isPrintable(0x9fff));
  EXPECT_TRUE(isPrintable(0x1f6dc));   // new in Unicode 15.0
  EXPECT_FALSE(isPrintable(0x1f6d8));  // unassigned in 15.0
  EXPECT_TRUE(isPrintable(0x31350));   // CJK Extension H, new in 15.0
  EXPECT_FALSE(isPrintable(0xe000));   // private use
  EXPECT_FALSE(isPrintable(0x110000));
}

}  // namespace
}  // namespace vorn
