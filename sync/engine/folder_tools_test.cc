#include "sync/engine/folder_tools.h"

#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"
#include "crypto/sha256.h"
#include "sync/engine/engine_test_support.h"

namespace varmello::sync {
namespace {

class HashFileTest : public test_support::EngineSandboxTest {};

// Small files are read and hashed in turn, large ones (8 MiB and more) with a reader thread
// ahead of the hashing: both must give the digest of every byte, at every block boundary.
TEST_F(HashFileTest, EverySizeHashesToTheDigestOfItsBytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kMiB, kMiB + 1, 8 * kMiB - 1, 8 * kMiB,
                           9 * kMiB + 12'345}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>((i * 131 + i / kMiB) % 256);
    auto path = write(root() / ("f" + std::to_string(size)), content);
    auto digest = crypto::sha256(content);
    auto hashed = hash_file(path);
    ASSERT_TRUE(hashed) << hashed.error();
    EXPECT_EQ(*hashed, base::hex_encode(std::span<const std::uint8_t>(digest)));
  }
}

TEST_F(HashFileTest, OnlyRegularFilesAreHashed) {
  std::filesystem::create_directories(root() / "folder");
  EXPECT_FALSE(hash_file(root() / "folder"));
  EXPECT_FALSE(hash_file(root() / "missing"));
}

}  // namespace
}  // namespace varmello::sync
