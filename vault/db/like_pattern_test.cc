/*
 * Checks the escaping twice: first as exact strings, then by running the patterns through SQLite's
 * LIKE with backslash as the escape character.
 */
#include "vault/db/like_pattern.h"

#include <gtest/gtest.h>

#include "vault/db/sqlite.h"
#include "vault/vault_test_support.h"

namespace varmello::vault::db {
namespace {

class LikePatternTest : public vault::testing::VaultTest {};

TEST_F(LikePatternTest, EscapesTheWildcardsAndTheEscapeCharacter) {
  EXPECT_EQ(like_escaped("plain"), "plain");
  EXPECT_EQ(like_escaped("50%_a\\b"), "50\\%\\_a\\\\b");
  // Empty text leaves two bare wildcards, a pattern that matches every non-null value.
  EXPECT_EQ(like_contains(""), "%%");
  EXPECT_EQ(like_contains("a_b"), "%a\\_b%");
}

// Through SQLite itself: the text matches only the values that hold it as written.
TEST_F(LikePatternTest, MatchesOnlyTheTextAsWritten) {
  auto opened = Connection::open(dir() / "like.db");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  Connection db = std::move(*opened);
  // "rep%rt" would match "my report" if its percent sign stayed a wildcard. "Report" does match,
  // as SQLite's LIKE ignores ASCII case by default.
  const struct {
    std::string_view text;
    std::string_view value;
    bool matches;
  } cases[] = {
      {"%", "report.txt", false},    {"%", "100% done", true},       {"_", "report.txt", false},
      {"a_b", "axb", false},         {"a_b", "x/a_b.txt", true},     {"\\", "C:\\dir", true},
      {"\\", "plain", false},        {"\\%", "\\%", true},           {"\\%", "\\x", false},
      {"Report", "my report", true}, {"rep%rt", "my report", false},
  };
  for (const auto& c : cases) {
    Statement statement = db.prepare("SELECT ?1 LIKE ?2 ESCAPE '\\'").value();
    // LIKE takes the value on its left and the pattern on its right, so the order matters.
    ASSERT_TRUE(statement.bind_all(std::string(c.value), like_contains(c.text)));
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_int64(0).value() != 0, c.matches)
        << "text " << c.text << " value " << c.value;
  }
}

}  // namespace
}  // namespace varmello::vault::db
