#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace varmello::base {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kFFFD = "\xEF\xBF\xBD";

std::string replaced(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kFFFD;
  return text;
}

TEST(LossyUtf8, ReplacesEachMaximalSubpartOnce) {
  const std::pair<std::string_view, std::string> cases[] = {
      // Truncated sequences: the valid prefix is one subpart.
      {"Hello \xF0\x90\x80World", "Hello " + replaced(1) + "World"},
      {"\xE2\x82", replaced(1)},
      {"\xE2\x82"
       "A",
       replaced(1) + "A"},
      {"\xF0\x9F\x98", replaced(1)},
      {"\xC3", replaced(1)},
      // Overlong forms: the lead byte cannot start them, so each byte is its own subpart.
      {"\xC0\x80", replaced(2)},
      {"\xC1\xBF", replaced(2)},
      {"\xE0\x80\x80", replaced(3)},
      {"\xF0\x80\x80\x80", replaced(4)},
      // Surrogates D800-DFFF.
      {"\xED\xA0\x80", replaced(3)},
      {"\xED\xBF\xBF", replaced(3)},
      // Above U+10FFFF.
      {"\xF4\x90\x80\x80", replaced(4)},
      {"\xF5\x80", replaced(2)},
      {"\xFF", replaced(1)},
      // Lone continuation bytes.
      {"\x80\xBF", replaced(2)},
      // The example of the Unicode Standard, section 3.9 (U+FFFD substitution).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + replaced(1) + replaced(1) + replaced(1) + "b" + replaced(1) + "c" + replaced(2) + "d"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    EXPECT_EQ(lossy_utf8(input), expected);
    EXPECT_FALSE(is_valid_utf8(input));
  }
}

TEST(LossyUtf8, KeepsValidTextUnchanged) {
  const std::string_view cases[] = {
      "",
      "plain ascii",
      "h\xC3\xA9llo \xF0\x9F\x98\x80",  // héllo 😀
      "\xED\x9F\xBF",                   // U+D7FF, just below the surrogates
      "\xEE\x80\x80",                   // U+E000, just above
      "\xEF\xBF\xBF",                   // U+FFFF
      "\xF4\x8F\xBF\xBF",               // U+10FFFF
      "nul\0inside"sv,
  };
  for (std::string_view input : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    EXPECT_TRUE(is_valid_utf8(input));
    EXPECT_EQ(lossy_utf8(input), input);
  }
}

TEST(PathToText, ConvertsNonUtf8NamesLossily) {
  EXPECT_EQ(path_to_text("/tmp/a\xFF"
                         "b.txt"),
            "/tmp/a" + replaced(1) + "b.txt");
  EXPECT_EQ(path_to_text("/home/\xC3\xA9t\xC3\xA9"), "/home/\xC3\xA9t\xC3\xA9");
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x83", "x"},  // U+00A0, U+3000, U+2003
      {"\xC2\x85x\xE2\x80\xA8\xE2\x80\xA9", "x"},  // U+0085, U+2028, U+2029
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // U+200B is not White_Space
      {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},          // U+180E is not (since Unicode 6.3)
      {"\x1Fx\x1C", "\x1Fx\x1C"},                  // information separators are not
      {"", ""},
      {" \xE3\x80\x80 ", ""},
      {" \xFF ", "\xFF"},          // ill-formed bytes stay
      {" \xE2\x80 ", "\xE2\x80"},  // even a truncated white space prefix
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    EXPECT_EQ(trim_white_space(input), expected);
  }
}

TEST(AsciiLowercase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lowercase("PERMISSION Denied 42"), "permission denied 42");
  EXPECT_EQ(ascii_lowercase("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // ÉTÉ: É stays
}

TEST(UnicodeLowercase, UsesTheFullMapping) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ÁRVÍZTŰRŐ Tükörfúrógép", "árvíztűrő tükörfúrógép"},
      {"\xE1\xBA\x9E", "\xC3\x9F"},         // capital sharp s to ß
      {"\xC4\xB0", "i\xCC\x87"},            // İ to i and a combining dot above
      {"\xCE\xA3\xCE\x91\xCE\xA3", "σας"},  // final sigma by context
      {"Anna@Example.COM", "anna@example.com"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    EXPECT_EQ(unicode_lowercase(input), expected);
  }
}

TEST(EscapeMarkupText, EscapesTheThreeMarkupCharactersOnly) {
  EXPECT_EQ(escape_markup_text("a&b<c>\"d'"), "a&amp;b&lt;c&gt;\"d'");
  EXPECT_EQ(escape_markup_text("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_markup_text("árvíztűrő"), "árvíztűrő");
}

TEST(Split, KeepsEmptyPieces) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(split("/Volumes/USB/x", '/'), (Parts{"", "Volumes", "USB", "x"}));
  EXPECT_EQ(split("a//b/", '/'), (Parts{"a", "", "b", ""}));
  EXPECT_EQ(split("", '/'), (Parts{""}));
}

// Pieces of a temporary string would dangle (`for (auto piece : split(read(), ','))` reads
// freed memory), so only strings that outlive the call are split.
template <class Text>
concept Splittable = requires(Text&& text) {
  split(std::forward<Text>(text), ',');
};
static_assert(!Splittable<std::string>);
static_assert(!Splittable<std::string&&>);
static_assert(!Splittable<const std::string>);
static_assert(Splittable<std::string&>);
static_assert(Splittable<const std::string&>);
TEST(ReplaceAll, ReplacesLeftToRightWithoutSearchingReplacements) {
  struct Case {
    std::string_view text, from, to, expected;
  };
  for (const Case& c :
       {Case{"a&amp;b&amp;", "&amp;", "&", "a&b&"}, Case{"&amp;amp;", "&amp;", "&", "&amp;"},
        Case{"aaa", "aa", "b", "ba"}, Case{"token=s3cr3t", "s3cr3t", "***", "token=***"},
        Case{"nothing here", "x", "y", "nothing here"}, Case{"keep", "", "y", "keep"}}) {
    EXPECT_EQ(replace_all(c.text, c.from, c.to), c.expected) << c.text;
  }
}

static_assert(Splittable<const char (&)[4]>);
static_assert(Splittable<std::string_view>);

}  // namespace
}  // namespace varmello::base
