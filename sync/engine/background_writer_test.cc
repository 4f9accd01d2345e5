#include "sync/engine/background_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <thread>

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

// Many pieces, some while earlier ones are being written, more than the bytes held at once and a
// few empty ones: the file holds them in order, and the hash fed on the pool is the file's.
TEST_F(BackgroundWriterTest, WritesEveryPieceInOrderAndHashesThem) {
  auto target = root() / "out.part";
  run_coroutine([&]() -> asio::awaitable<void> {
    auto fd = base::sys::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CO_ASSERT_OK(fd);
    BackgroundWriter writer(std::move(*fd), crypto::Sha256());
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
  // A piece given as bytes, or (`hole` set) as a hole pushed as such.
  struct Step {
    Step(std::string given) : bytes(std::move(given)) {}
    static Step hole_of(std::uint64_t length) {
      Step step{""};
      step.hole = length;
      return step;
    }
    std::string bytes;
    std::uint64_t hole = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> pieces;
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
      {"holes pushed as holes, one at the end",
       {Step::hole_of(3 << 20), data, Step::hole_of(5 << 20), data, Step::hole_of(9 << 20)},
       1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = root() / "sparse.part";
    std::string expected;
    run_coroutine([&]() -> asio::awaitable<void> {
      auto fd = base::sys::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      CO_ASSERT_OK(fd);
      BackgroundWriter writer(std::move(*fd), crypto::Sha256());
      for (const auto& piece : c.pieces) {
        if (piece.hole != 0) {
          expected.append(static_cast<std::size_t>(piece.hole), '\0');
          CO_ASSERT_OK(co_await writer.push_hole(piece.hole));
          continue;
        }
        expected += piece.bytes;
        CO_ASSERT_OK(co_await writer.push(piece.bytes));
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
// as success, whether a hash is fed beside the writes or not.
TEST_F(BackgroundWriterTest, AFailedWriteIsReported) {
  for (bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hashed" : "not hashed");
    run_coroutine([&]() -> asio::awaitable<void> {
      auto fd = base::sys::open("/dev/full", O_WRONLY);
      CO_ASSERT_OK(fd);
      std::optional<crypto::Sha256> hasher;
      if (hashed) hasher.emplace();
      BackgroundWriter writer(std::move(*fd), std::move(hasher));
      bool failed = false;
      for (int i = 0; i < 200 && !failed; ++i) {
        auto pushed = co_await writer.push(std::string(256 * 1024, 'x'));
        failed = !pushed;
      }
      EXPECT_TRUE(failed);
      auto finished = co_await writer.finish();
      EXPECT_FALSE(finished);
    });
  }
}

// While the disk takes nothing (a pipe nobody reads yet), the writer holds at most
// kBackgroundHeldLimit bytes (and the piece that reached it) before a push waits: the bytes of
// the pushes done never run further ahead of those drained than that and the pipe's buffer.
// Drained, every byte arrives in order and the hash is theirs.
TEST_F(BackgroundWriterTest, TheBytesHeldAreBoundedWhileTheDiskTakesNothing) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  base::UniqueFd read_end(ends[0]);
  constexpr std::size_t kPiece = 256 * 1024;
  constexpr int kPieces = 160;  // 40 MiB, past the limit twice over
  std::atomic<std::uint64_t> pushed{0};
  std::atomic<bool> stop{false};
  std::uint64_t furthest_ahead = 0;
  std::string drained;
  // Drains slowly enough that the writer fills up: a 4 KiB read at a time.
  std::thread drain([&] {
    const int pipe_size = ::fcntl(read_end.get(), F_GETPIPE_SZ);
    char block[4096];
    for (;;) {
      ssize_t got = ::read(read_end.get(), block, sizeof block);
      if (got <= 0) break;
      drained.append(block, static_cast<std::size_t>(got));
      const std::uint64_t ahead = pushed.load() - std::min<std::uint64_t>(pushed, drained.size());
      furthest_ahead = std::max(furthest_ahead, ahead);
      if (ahead > kBackgroundHeldLimit + kPiece + static_cast<std::uint64_t>(pipe_size)) {
        stop = true;
      }
    }
  });
  std::string expected;
  std::string digest;
  run_coroutine([&]() -> asio::awaitable<void> {
    BackgroundWriter writer{base::UniqueFd(ends[1]), crypto::Sha256()};
    for (int i = 0; i < kPieces && !stop; ++i) {
      std::string piece(kPiece, static_cast<char>('A' + i % 26));
      piece[0] = static_cast<char>(i);
      expected += piece;
      CO_ASSERT_OK(co_await writer.push(std::move(piece)));
      pushed += kPiece;
    }
    CO_ASSERT_OK(co_await writer.finish());
    auto bytes = writer.take_hasher()->finalize();
    digest = base::hex_encode(std::span<const std::uint8_t>(bytes));
    // Closing the write end lets the drain see the end.
  });
  drain.join();
  EXPECT_FALSE(stop) << "the writer held " << furthest_ahead << " bytes";
  EXPECT_EQ(drained.size(), expected.size());
  EXPECT_TRUE(drained == expected);
  crypto::Sha256 check;
  check.update(std::string_view(expected));
  auto want = check.finalize();
  EXPECT_EQ(digest, base::hex_encode(std::span<const std::uint8_t>(want)));
}

}  // namespace
}  // namespace varmello::sync
