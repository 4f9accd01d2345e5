/*
 * Builds database headers from three chosen numbers, writes them to a sandbox file and checks
 * which of them name a writer; the version text is checked on its own.
 */
#include "base/sqlite_file_header.h"

#include <gtest/gtest.h>

#include <string>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

void put_number(std::string& header, std::size_t at, std::uint32_t number) {
  for (std::size_t i = 0; i < 4; ++i) {
    // Highest byte first: for 3046000 the shifts by 24, 16, 8 and 0 give 00, 2E, 7A and 70.
    header[at + i] = static_cast<char>((number >> (8 * (3 - i))) & 0xff);
  }
}

// A header as SQLite writes it: "SQLite format 3", the change counter at 24, and at 92 and 96
// the counter the version number is valid for and the version number.
std::string header_with(std::uint32_t counter, std::uint32_t valid_for, std::uint32_t version) {
  std::string header(100, '\0');
  // The explicit length keeps the zero byte that ends the magic text; a string made from the bare
  // literal would stop before it.
  header.replace(0, 16, std::string("SQLite format 3\0", 16));
  put_number(header, 24, counter);
  put_number(header, 92, valid_for);
  put_number(header, 96, version);
  return header + std::string(4096 - 100, '\0');
}

class SqliteFileHeaderTest : public testing::SandboxedTest {};

TEST_F(SqliteFileHeaderTest, TheWriterIsReadOnlyWhileItsNumberIsValid) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::uint32_t> writer;
  };
  // The last case stops at 99 bytes, so the version number at offset 96 lacks its final byte.
  const Case cases[] = {
      {"valid for the counter", header_with(7, 7, 3046000), 3046000},
      {"stale: the counter moved on", header_with(8, 7, 3046000), std::nullopt},
      {"shorter than a header", header_with(7, 7, 3046000).substr(0, 99), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root() / "store.db";
    ASSERT_TRUE(write_file(file, c.bytes));
    EXPECT_EQ(sqlite_last_writer(file), c.writer);
  }
  // A file that cannot be opened answers none, just like a header that is not valid.
  EXPECT_EQ(sqlite_last_writer(root() / "missing.db"), std::nullopt);
}

TEST_F(SqliteFileHeaderTest, VersionTextIsMajorMinorPatch) {
  EXPECT_EQ(sqlite_version_text(3046000), "3.46.0");
  EXPECT_EQ(sqlite_version_text(3040001), "3.40.1");
}

}  // namespace
}  // namespace varmello::base
