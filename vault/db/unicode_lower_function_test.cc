#include "vault/db/unicode_lower_function.h"

#include <gtest/gtest.h>

#include <string>

#include "vault/db/sqlite.h"
#include "vault/vault_test_support.h"

namespace varmello::vault::db {
namespace {

class UnicodeLowerTest : public vault::testing::VaultTest {};

// Every connection the store opens has the function: a text comes out as the query side
// lower-cases it, ASCII as lower() gives it, and NULL stays NULL.
TEST_F(UnicodeLowerTest, EveryConnectionLowerCasesTextInFull) {
  auto opened = Connection::open(dir() / "lower.db");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  Connection& db = *opened;
  const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"ÁRVÍZTŰRŐ Tükör", "árvíztűrő tükör"},
      {"Plain/ASCII_Path.TXT", "plain/ascii_path.txt"},
      {"İzmir", "i\xCC\x87zmir"},
      {"ΣΟΦΊΑ", "σοφία"},
      {"", ""},
      {"emoji 🙂 AND", "emoji 🙂 and"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.in);
    auto lowered = db.query_text("SELECT unicode_lower(?1)", test.in);
    ASSERT_TRUE(lowered.has_value()) << lowered.error();
    EXPECT_EQ(*lowered, test.out);
    EXPECT_EQ(db.query_int64("SELECT unicode_lower(?1) LIKE ?2", test.in, "%" + test.out + "%")
                  .value_or(0),
              1);
  }
  EXPECT_EQ(db.query_int64("SELECT unicode_lower(NULL) IS NULL").value_or(0), 1);
  EXPECT_EQ(db.query_text("SELECT unicode_lower(42)").value_or(""), "42");
}

}  // namespace
}  // namespace varmello::vault::db
