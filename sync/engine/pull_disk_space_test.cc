// A peer whose disk is too small for one of the files: that file is reported and not taken, the
// others arrive, the disk is not filled, and a partial download whose content the peer no
// longer offers is removed at once. On a real small disk (a tmpfs), in a mount namespace of this
// program's own.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>

#include "base/disk_full.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/mount_table.h"
#include "base/small_disk_test_support.h"
#include "crypto/sha256.h"
#include "net/net_test_support.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/pull_phase.h"
#include "sync/engine/session_nodes_test_support.h"
#include "sync/engine/stream_pair_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;
using test_support::TestNode;

// The mounts of this program stay its own: a mount namespace taken before any thread starts,
// from which nothing propagates back to the machine's.
const bool kPrivateMounts = [] {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

class PullDiskSpaceTest : public test_support::SessionNodesTest {
 protected:
  static asio::awaitable<std::vector<std::string>> failures_of(TestNode& node) {
    std::vector<std::string> all;
    auto failures = node.node->dashboard()->sync_failures;
    auto lock = co_await failures->lock.read();
    for (const auto& [peer, list] : failures->value)
      all.insert(all.end(), list.begin(), list.end());
    co_return all;
  }

  const std::string key_ = generate_sync_key();
};

TEST_F(PullDiskSpaceTest, AFileTooLargeForTheDiskIsReportedAndTheOthersArrive) {
  if (!kPrivateMounts) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  auto disk = base::testing::SmallDisk::mount(root() / "b" / "folder", 4u << 20);
  if (!disk) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the mount permission)";
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_);
    auto b = co_await make_node("b", key_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    CO_ASSERT_TRUE(b->folder == disk->folder());
    std::mt19937 random(7);
    std::string big(8u << 20, '\0');
    for (char& byte : big) byte = static_cast<char>(random());
    write(a->folder / "big.bin", big);
    for (int i = 0; i < 20; ++i)
      write(a->folder / "small" / (std::to_string(i) + ".txt"), std::string(1024, 'a' + i % 26));
    asio::co_spawn(co_await asio::this_coro::executor, accept_loop(*b, SessionOptions{}),
                   asio::detached);
    co_await introduce(*a, *b);

    SessionOptions options;
    co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
    for (int i = 0; i < 20; ++i) {
      auto arrived = base::read_file(b->folder / "small" / (std::to_string(i) + ".txt"));
      EXPECT_TRUE(arrived && arrived->size() == 1024) << i;
    }
    EXPECT_FALSE(fs::exists(b->folder / "big.bin"));
    auto failures = co_await failures_of(*b);
    CO_ASSERT_TRUE(failures.size() == 1u);
    EXPECT_TRUE(
        failures[0].starts_with(std::string("big.bin: ") + std::string(kNotEnoughSpacePrefix)))
        << failures[0];
    EXPECT_NE(failures[0].find("it needs 8388608 bytes"), std::string::npos) << failures[0];
    auto space = base::volume_space(b->folder);
    CO_ASSERT_TRUE(space.has_value());
    EXPECT_GT(space->available_bytes, 0u);  // nothing filled the disk

    // A download of another version broke off part-way, its partial file left behind; the peer
    // then deletes the file. The partial file goes at the next session, not in seven days.
    // One that a third machine offered when last seen stays: it may be that machine's
    // transfer, to resume.
    const fs::path partial = partial_file_path(b->folder, std::string(64, 'c'));
    write(partial, std::string(1u << 20, 'p'));
    const std::string third_peers(64, 'e');
    const fs::path third_peers_partial = partial_file_path(b->folder, third_peers);
    write(third_peers_partial, std::string(1024, 'q'));
    {
      auto peers = b->node->dashboard()->peers;
      auto guard = co_await peers->lock.write();
      PeerSnapshot third;
      third.endpoint_id = "third";
      third.manifest["video.mkv"] = EntryPresent{1u << 30, 1, third_peers, 1};
      peers->value["third"] = std::move(third);
    }
    fs::remove(a->folder / "big.bin");
    co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(fs::exists(third_peers_partial));
    EXPECT_TRUE((co_await failures_of(*b)).empty());
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// A disk that fills while a file arrives (another program took the room the check saw) fails
// that file only: the rest of its answer is read off the stream, its partial file removed, and
// the next answer on the stream arrives.
TEST_F(PullDiskSpaceTest, ADiskThatFillsDuringATransferFailsThatFileOnly) {
  if (!kPrivateMounts) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  auto disk = base::testing::SmallDisk::mount(root() / "pulling", 2u << 20);
  if (!disk) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the mount permission)";
  std::mt19937 random(3);
  std::string large(6u << 20, '\0');
  for (char& byte : large) byte = static_cast<char>(random());
  const std::string small = "a small file after it";
  auto hash_of = [](const std::string& bytes) {
    auto digest = crypto::sha256(std::string_view(bytes));
    return base::hex_encode(std::span<const std::uint8_t>(digest));
  };
  std::optional<base::Result<std::optional<EntryPresent>>> first, second;
  StreamAfterFailure after = StreamAfterFailure::broken;
  run_coroutine([&]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto link = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(link);
    std::string frames;
    append_control(frames,
                   control::FileHeader{"large.bin", large.size(), 1, 1, hash_of(large), 0, {}});
    for (std::size_t at = 0; at < large.size(); at += kMaxDataFrame)
      append_frame(frames, kDataFrameTag, std::string_view(large).substr(at, kMaxDataFrame));
    append_control(frames, control::FileEnd{});
    append_control(frames,
                   control::FileHeader{"small.txt", small.size(), 1, 1, hash_of(small), 0, {}});
    append_frame(frames, kDataFrameTag, small);
    append_control(frames, control::FileEnd{});
    auto receive_both = [&]() -> asio::awaitable<void> {
      first.emplace(co_await recv_file_stream(link->near->recv, disk->folder(), "large.bin", "pc",
                                              nullptr, {}, &after));
      second.emplace(
          co_await recv_file_stream(link->near->recv, disk->folder(), "small.txt", "pc", nullptr));
    };
    auto sent = co_await (write_frames(link->far->send, frames) && receive_both());
    CO_ASSERT_OK(sent);
  });
  ASSERT_TRUE(first && second);
  ASSERT_FALSE(*first);
  EXPECT_TRUE(base::is_disk_full(first->error())) << first->error();
  EXPECT_EQ(after, StreamAfterFailure::at_boundary);
  EXPECT_FALSE(fs::exists(partial_file_path(disk->folder(), hash_of(large))));
  ASSERT_TRUE(*second) << second->error();
  EXPECT_EQ(base::read_file(disk->folder() / "small.txt").value_or(""), small);
}

}  // namespace
}  // namespace varmello::sync
