#include "base/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace varmello::base {
namespace {

// A file in memory holding `size` bytes of a pattern that differs from block to block.
int pattern_file(std::uint64_t size) {
  const int fd = ::memfd_create("read-ahead", 0);
  EXPECT_GE(fd, 0);
  std::string chunk(std::size_t{1} << 16, '\0');
  for (std::uint64_t written = 0; written < size;) {
    for (std::size_t i = 0; i < chunk.size(); ++i)
      chunk[i] = static_cast<char>((written + i) * 2654435761u >> 13);
    const std::size_t count = std::min<std::uint64_t>(chunk.size(), size - written);
    EXPECT_EQ(::write(fd, chunk.data(), count), static_cast<ssize_t>(count));
    written += count;
  }
  EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  return fd;
}

std::string whole(int fd) {
  std::string bytes;
  EXPECT_TRUE(read_in_blocks(fd, 0, [&](std::string_view block) { bytes += block; }));
  return bytes;
}

TEST(ReadInBlocksTest, BothWaysHandOverTheWholeFileInOrder) {
  // Below, at and above the size from which the reader thread runs, with a partial last block;
  // in the default blocks and in larger ones.
  for (std::size_t block_size : {kReadBlockSize, std::size_t{1} << 20}) {
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{5'000}, std::uint64_t{8} << 20,
                               (std::uint64_t{21} << 20) + 123}) {
      SCOPED_TRACE(::testing::Message() << size << " bytes in blocks of " << block_size);
      const int fd = pattern_file(size);
      const std::string expected = whole(fd);
      ASSERT_EQ(expected.size(), size);
      ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
      std::string got;
      std::size_t blocks = 0;
      ASSERT_TRUE(read_in_blocks(
          fd, size,
          [&](std::string_view block) {
            got += block;
            ++blocks;
          },
          block_size));
      EXPECT_EQ(got, expected);
      EXPECT_EQ(blocks, (size + block_size - 1) / block_size);
      ::close(fd);
    }
  }
}

TEST(ReadInBlocksTest, ManyReadsAheadNeverStall) {
  // A missed wake-up between the reader and the consumer would hang one of these runs.
  const int fd = pattern_file(std::uint64_t{9} << 20);
  for (int run = 0; run < 300; ++run) {
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    std::uint64_t total = 0;
    ASSERT_TRUE(read_in_blocks(fd, std::uint64_t{9} << 20,
                               [&](std::string_view block) { total += block.size(); }));
    ASSERT_EQ(total, std::uint64_t{9} << 20);
  }
  ::close(fd);
}

TEST(ReadInBlocksTest, AConsumerThatThrowsReleasesTheReader) {
  // The reader has filled every slot and waits for a free one when the consumer leaves.
  const int fd = pattern_file(std::uint64_t{16} << 20);
  int calls = 0;
  EXPECT_THROW((void)read_in_blocks(fd, std::uint64_t{16} << 20,
                                    [&](std::string_view) {
                                      if (++calls == 2) throw std::runtime_error("consumer");
                                    }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
  ::close(fd);
}

TEST(ReadInBlocksTest, AReadFailureIsReturned) {
  const int fd = ::memfd_create("read-ahead", 0);
  ASSERT_GE(fd, 0);
  const int write_only = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY);
  ASSERT_GE(write_only, 0);
  for (std::uint64_t hint : {std::uint64_t{0}, std::uint64_t{64} << 20}) {
    EXPECT_FALSE(read_in_blocks(write_only, hint, [](std::string_view) {}));
  }
  ::close(write_only);
  ::close(fd);
}

}  // namespace
}  // namespace varmello::base
