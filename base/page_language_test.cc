/*
 * Runs the header parser over a table of wishes, then checks the fallback between texts and the
 * filling of fields, each on small literal input.
 */
#include "base/page_language.h"

#include <gtest/gtest.h>

#include <string_view>

namespace varmello::base {
namespace {

TEST(PageLanguage, IsTheFirstPageLanguageTheVisitorAsksFor) {
  struct Case {
    std::string_view accept_language;
    std::string_view language;
  };
  // In " , ;q=1, es " the first two items have an empty tag, which matches no page language; they
  // leave the best weight at 0, so "es" still wins with 1000.
  const Case cases[] = {
      {"", "en"},
      {"hu", "hu"},
      {"hu-HU,hu;q=0.9,en-US;q=0.8,en;q=0.7", "hu"},
      {"en-US,en;q=0.9,hu;q=0.8", "en"},
      {"de-AT, de;q=0.9", "de"},
      {"DE", "de"},
      {"fr-FR,fr;q=0.9,de;q=0.5,hu;q=0.4", "de"},  // French is not a page language
      {"fr, ja", "en"},
      {"en;q=0.2, hu;q=0.8", "hu"},  // the weight, not the order
      {"sk;q=0.5, tr;q=0.5", "sk"},  // equal weights: the first listed
      {"hu;q=0, de", "de"},          // q=0 refuses
      {"hu;q=0", "en"},
      {"hu;q=abc, ro", "ro"},  // an unreadable weight drops the item
      {"*", "en"},
      {"sr-Latn-RS", "sr"},
      {" , ;q=1, es ", "es"},
  };
  for (const auto& [accept_language, language] : cases) {
    SCOPED_TRACE(accept_language);
    EXPECT_EQ(page_language(accept_language), language);
  }
}

TEST(PageLanguage, ATextFallsBackToEnglishWhereALanguageLacksIt) {
  // Turkish is not set here, so it stays empty and the English text answers for it.
  constexpr PageText text{.en = "Gone", .hu = "Nincs meg", .de = "Weg"};
  EXPECT_EQ(text.in("hu"), "Nincs meg");
  EXPECT_EQ(text.in("de"), "Weg");
  EXPECT_EQ(text.in("tr"), "Gone");
  EXPECT_EQ(text.in("en"), "Gone");
}

TEST(PageLanguage, AFieldIsFilledEverywhereWithItsTextEscapedForAnAttribute) {
  // The field stands once inside an attribute and twice in running text.
  std::string page = R"(<b title="{t}">{t}</b>{t})";
  // The text holds the field itself, which must come out as written in all three places.
  fill_page_field(page, "{t}", R"(Tom & "Jerry" <3 {t})");
  EXPECT_EQ(
      page,
      R"(<b title="Tom &amp; &quot;Jerry&quot; &lt;3 {t}">Tom &amp; &quot;Jerry&quot; &lt;3 {t}</b>)"
      R"(Tom &amp; &quot;Jerry&quot; &lt;3 {t})");
}

}  // namespace

}  // namespace varmello::base
