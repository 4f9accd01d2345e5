#include "sync/engine/background_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>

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
