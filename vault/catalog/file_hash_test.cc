/*
 * Checks hash_file_blake3 on real files made in the test's own folder. Content is compared with
 * the in-memory BLAKE3 of the same bytes and, where installed, with the b3sum program. The
 * remaining tests cover links, refused file types and a missing path, telling the errors apart by
 * kind.
 */
#include "vault/catalog/file_hash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/process.h"
#include "crypto/blake3.h"
#include "vault/catalog/catalog_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

class FileHashTest : public testing::CatalogTest {};

// The i / 7 term breaks the 256-byte period of i * 131: bytes 524,288 apart differ by 146 or 147
// modulo 256, so a buffer hashed twice or out of order changes the hash.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

TEST_F(FileHashTest, MatchesTheHashOfTheWholeContentAcrossBufferBoundaries) {
  // Empty, short, exactly one buffer, one byte past it, several buffers.
  for (std::size_t size : {0u, 5u, 524'288u, 524'289u, 3u * 524'288u + 17u}) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern_bytes(size);
    const fs::path file = dir() / ("f" + std::to_string(size));
    put_file(file, bytes);
    auto hash = hash_file_blake3(file);
    ASSERT_TRUE(hash.has_value()) << hash.error();
    EXPECT_EQ(*hash, crypto::to_hex(crypto::blake3(bytes)));
    EXPECT_EQ(hash->size(), 64u);
  }
}

// An independent check: the other tests take their expected hash from the same crypto library as
// the code under test.
TEST_F(FileHashTest, AgreesWithB3sum) {
  if (!base::find_program("b3sum")) GTEST_SKIP() << "b3sum is not installed";
  const fs::path file = dir() / "oracle.bin";
  put_file(file, pattern_bytes(1'000'003));
  auto b3sum = base::run_process({.program = "b3sum", .args = {"--no-names", file.string()}});
  ASSERT_TRUE(b3sum.has_value()) << b3sum.error();
  ASSERT_TRUE(b3sum->success()) << b3sum->stderr_text;
  auto hash = hash_file_blake3(file);
  ASSERT_TRUE(hash.has_value()) << hash.error();
  // With --no-names the output is the bare hash and a line end.
  EXPECT_EQ(*hash + "\n", b3sum->stdout_text);
}

TEST_F(FileHashTest, FollowsALinkToARegularFile) {
  put_file(dir() / "target.txt", "linked content");
  fs::create_symlink(dir() / "target.txt", dir() / "link");
  auto hash = hash_file_blake3(dir() / "link");
  ASSERT_TRUE(hash.has_value()) << hash.error();
  EXPECT_EQ(*hash, crypto::to_hex(crypto::blake3(std::string_view("linked content"))));
}

// None of these may block on the open or read without end: each must be refused at once.
TEST_F(FileHashTest, RefusesEverythingButRegularFiles) {
  ASSERT_EQ(mkfifo((dir() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir() / "fifo", dir() / "link-to-fifo");
  fs::create_symlink("/dev/zero", dir() / "link-to-zero");
  fs::create_directories(dir() / "folder");
  fs::create_symlink(dir() / "folder", dir() / "link-to-folder");
  for (const char* name : {"fifo", "link-to-fifo", "link-to-zero", "folder", "link-to-folder"}) {
    SCOPED_TRACE(name);
    auto hash = hash_file_blake3(dir() / name);
    ASSERT_FALSE(hash.has_value());
    // The kind matters: a folder opens read-only and fails only at the read, with a system error
    // instead of this refusal.
    EXPECT_EQ(hash.error().kind(), base::ErrorKind::invalid_input) << hash.error();
  }
  auto device = hash_file_blake3("/dev/zero");
  EXPECT_FALSE(device.has_value());
}

TEST_F(FileHashTest, MissingFileIsTheSystemsError) {
  auto hash = hash_file_blake3(dir() / "missing");
  ASSERT_FALSE(hash.has_value());
  // The failed open keeps its own kind, distinct from the invalid_input of a refused type.
  EXPECT_EQ(hash.error().kind(), base::ErrorKind::not_found) << hash.error();
}

}  // namespace
}  // namespace varmello::vault
