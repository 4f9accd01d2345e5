/*
 * Checks both halves of the short-part lookup. A table of patterns goes through short_windows,
 * which needs no database. The TermSeeker tests build a real vault, insert four paths and seek in
 * the terms that the search index derives from them. Each lookup gets a fresh seeker, so one case
 * cannot use up the seeks of the next.
 */
#include "vault/catalog/search_terms_internal.h"

#include <gtest/gtest.h>

#include "vault/catalog/catalog_test_support.h"

namespace varmello::vault::internal {
namespace {

TEST(ShortWindows, TakesTwoCharacterRunsAndCharactersAroundOneWildcard) {
  struct Case {
    std::string_view folded;
    std::vector<ShortWindow> windows;
  };
  // The order is by starting character: in "holiday_77" the part "y_7" starts before the run "77".
  // "ab_ab" gives "ab", then "b_a"; its second "ab" is already known and is dropped. "é" counts as
  // one character although it is two bytes.
  const Case cases[] = {
      {"holiday_77", {{"y", "7"}, {"77", ""}}},
      {"77", {{"77", ""}}},
      {"abc", {}},
      {"a", {}},
      {"a_b", {{"a", "b"}}},
      {"i_g_1", {{"i", "g"}, {"g", "1"}}},
      {"ab%cd", {{"ab", ""}, {"cd", ""}}},
      {"ab_ab", {{"ab", ""}, {"b", "a"}}},
      {"a__b", {}},
      {"a%_b", {}},
      {"é_5", {{"é", "5"}}},
      {"éü", {{"éü", ""}}},
      {"x\xff", {}},  // not valid UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folded));
    EXPECT_EQ(short_windows(c.folded), c.windows);
  }
}

class TermSeekerTest : public testing::CatalogTest {
 protected:
  void SetUp() override {
    testing::CatalogTest::SetUp();
    vault_.emplace(open_vault());
    add_volume(*vault_, "vol-a", "Alpha", (dir() / "a").string());
    auto lock = vault_->lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    // The path is bound once and fills both rel_path and name.
    for (std::string_view path : {"Photos/holiday_77.jpg", "x/1977", "Café/é25", "q\"z/ab"}) {
      ASSERT_TRUE(lock->connection().execute(
          "INSERT INTO entries (volume_id, rel_path, name) VALUES ('vol-a', ?1, ?1)", path));
    }
  }

  WindowTerms terms_of(const ShortWindow& window, int max_seeks = 64) {
    auto lock = vault_->lock_database(DatabaseUser::storage_module);
    EXPECT_TRUE(lock.has_value());
    TermSeeker seeker(lock->connection(), max_seeks);
    return seeker.terms_of(window);
  }

  std::optional<VaultManager> vault_;
};

TEST_F(TermSeekerTest, FindsTheTermsOfEachShortPart) {
  using Outcome = WindowTerms::Outcome;
  struct Case {
    ShortWindow window;
    Outcome outcome;
    std::string group;
  };
  // Terms come in byte order, so the end mark \x01 sorts before ".". A quote inside a term is
  // doubled within its quoting.
  const Case cases[] = {
      // "77" ends the path "x/1977": the end mark makes it a term too.
      {{"77", ""}, Outcome::found, "(\"77\x01\" OR \"77.\")"},
      {{"y", "7"}, Outcome::found, "(\"y_7\")"},
      {{"é", "5"}, Outcome::found, "(\"é25\")"},
      {{"\"", "/"}, Outcome::found, "(\"\"\"z/\")"},
      {{"zz", ""}, Outcome::absent, ""},
      {{"q", "9"}, Outcome::absent, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.prefix + "?" + c.window.last);
    const WindowTerms terms = terms_of(c.window);
    EXPECT_EQ(terms.outcome, c.outcome);
    EXPECT_EQ(terms.group, c.group);
  }
}

TEST_F(TermSeekerTest, GivesUpWhenItsSeeksRunOut) {
  // "77" costs three seeks: one finds "77\x01", one from "77\x02" finds "77.", and one from "77/"
  // shows that no further term begins with "77". With two, the list may be incomplete, so the
  // outcome is unused rather than a partial group.
  EXPECT_EQ(terms_of({"77", ""}, 2).outcome, WindowTerms::Outcome::unused);
  EXPECT_EQ(terms_of({"77", ""}, 0).outcome, WindowTerms::Outcome::unused);
  EXPECT_EQ(terms_of({"77", ""}, 3).outcome, WindowTerms::Outcome::found);
}

}  // namespace
}  // namespace varmello::vault::internal
