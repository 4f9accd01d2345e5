#include "sync/engine/background_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <boost/asio/this_coro.hpp>

#include <span>

#include "base/encoding.h"
#include "base/file_io.h"
#include "net/net_test_support.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/folder_tools.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using net::testing::run_coroutine;

class BackgroundWriterTest : public test_support::EngineSandboxTest {};

// Many pieces, some while a batch is being written, some beyond the batch limit and a few empty
// ones: the file holds them in order, and the hash fed on the pool is the file's.
TEST_F(BackgroundWriterTest, WritesEveryPieceInOrderAndHashesThem) {
  auto target = root() / "out.part";
  run_coroutine([&]() -> asio::awaitable<void> {
    auto fd = base::sys::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CO_ASSERT_OK(fd);
    BackgroundWriter writer(co_await asio::this_coro::executor, std::move(*fd), crypto::Sha256());
    std::string expected;
    for (int i = 0; i < 200; ++i) {
      std::string piece((i % 7 + 1) * 64 * 1024, static_cast<char>('a' + i % 26));
      piece += std::to_string(i);
      expected += piece;
      CO_ASSERT_OK(co_await writer.push(std::move(piece)));
      if (i % 50 == 0) CO_ASSERT_OK(co_await writer.push(std::string()));
    }
    CO_ASSERT_OK(co_await writer.finish());
    auto hasher = writer.take_hasher();
    CO_ASSERT_TRUE(hasher.has_value());
    auto digest = hasher->finalize();
    CO_ASSERT_OK(base::sys::close(writer.take_fd()));
    EXPECT_EQ(base::read_file(target).value_or(""), expected);
    EXPECT_EQ(base::hex_encode(std::span<const std::uint8_t>(digest)), *hash_file(target));
  });
}

// Runs of zero bytes become holes: a sparse file arrives as sparse, with its exact length and
// bytes (the hash too), also when it ends in a hole or holds zero runs too short to skip.
TEST_F(BackgroundWriterTest, ZeroRunsStayHolesAndTheLengthIsExact) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::uint64_t max_disk;
  };
  const std::string data(4096, 'd');
  const std::string zeros(8 << 20, '\0');
  const std::vector<Case> cases = {
      {"hole, data, hole", {zeros, data, zeros, zeros}, 1 << 20},
      {"data, then only a hole", {data, zeros}, 1 << 20},
      {"short zero runs are written",
       {data, std::string(100, '\0'), data, std::string(1, '\0')},
       1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = root() / "sparse.part";
    std::string expected;
    run_coroutine([&]() -> asio::awaitable<void> {
      auto fd = base::sys::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      CO_ASSERT_OK(fd);
      BackgroundWriter writer(co_await asio::this_coro::executor, std::move(*fd), crypto::Sha256());
      for (const auto& piece : c.pieces) {
        expected += piece;
        CO_ASSERT_OK(co_await writer.push(piece));
      }
      CO_ASSERT_OK(co_await writer.finish());
      auto digest = writer.take_hasher()->finalize();
      CO_ASSERT_OK(base::sys::close(writer.take_fd()));
      EXPECT_EQ(base::hex_encode(std::span<const std::uint8_t>(digest)), *hash_file(target));
    });
    EXPECT_TRUE(base::read_file(target).value_or("") == expected);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), expected.size());
    EXPECT_LE(static_cast<std::uint64_t>(status.st_blocks) * 512, c.max_disk);
  }
}

// A device that takes no bytes: the failure comes back from a later push or from finish, never
// as success.
TEST_F(BackgroundWriterTest, AFailedWriteIsReported) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto fd = base::sys::open("/dev/full", O_WRONLY);
    CO_ASSERT_OK(fd);
    BackgroundWriter writer(co_await asio::this_coro::executor, std::move(*fd), std::nullopt);
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) {
      auto pushed = co_await writer.push(std::string(256 * 1024, 'x'));
      failed = !pushed;
    }
    auto finished = co_await writer.finish();
    EXPECT_FALSE(finished);
  });
}

}  // namespace
}  // namespace varmello::sync
