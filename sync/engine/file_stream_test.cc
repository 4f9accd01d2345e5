#include "sync/engine/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <filesystem>
#include <fstream>

#include "base/file_io.h"
#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/net_test_support.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/stream_pair_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;

class FileStreamTest : public test_support::EngineSandboxTest {
 protected:
  void SetUp() override {
    EngineSandboxTest::SetUp();
    serving_ = root() / "serving";
    pulling_ = root() / "pulling";
    fs::create_directories(serving_);
    fs::create_directories(pulling_);
  }
  EntryPresent entry_of(const std::string& rel) {
    fs::path file = serving_ / rel;
    struct stat status {};
    ::stat(file.c_str(), &status);
    return EntryPresent{static_cast<std::uint64_t>(status.st_size), modified_ms_of(status),
                        *hash_file(file), 4242};
  }

  struct Request {
    std::string path;
    EntryState entry;
    std::optional<std::string> expected_hash;
    std::uint64_t offset = 0;
  };
  struct Outcome {
    base::Result<void> sent;
    base::Result<std::optional<EntryPresent>> received;
  };
  // Serves one request on one side and pulls it on the other, at once.
  Outcome transfer(Request request, TransferProgressSlot slot = nullptr) {
    std::optional<Outcome> outcome;
    run_coroutine([&]() -> asio::awaitable<void> {
      net::MemoryNetwork network;
      auto link = co_await test_support::open_stream_pair(network);
      CO_ASSERT_OK(link);
      std::string peer_a = "pc-a", peer_b = "pc-b";
      auto [sent, received] =
          co_await (send_file_stream(link->far->send, serving_, request.path, request.entry,
                                     request.expected_hash, request.offset, peer_a, slot) &&
                    recv_file_stream(link->near->recv, pulling_, request.path, peer_b, slot));
      outcome.emplace(Outcome{std::move(sent), std::move(received)});
    });
    return std::move(*outcome);
  }

  fs::path serving_, pulling_;
};

TEST_F(FileStreamTest, AFileArrivesWholeAndChecked) {
  std::string content(700'000, 'q');
  write(serving_ / "dir" / "big.bin", content);
  EntryPresent entry = entry_of("dir/big.bin");
  auto slot = std::make_shared<TransferProgressCell>();
  auto outcome = transfer({"dir/big.bin", entry, std::nullopt, 0}, slot);
  ASSERT_TRUE(outcome.sent) << outcome.sent.error();
  ASSERT_TRUE(outcome.received) << outcome.received.error();
  ASSERT_TRUE(outcome.received->has_value());
  EXPECT_EQ((*outcome.received)->sha256, entry.sha256);
  EXPECT_EQ((*outcome.received)->size, content.size());
  EXPECT_EQ((*outcome.received)->updated_at_ms, 4242u);
  EXPECT_EQ(*base::read_file(pulling_ / "dir" / "big.bin"), content);
  EXPECT_FALSE(fs::exists(partial_file_path(pulling_, entry.sha256)));
  EXPECT_FALSE(slot->progress.has_value());  // cleared when done
}

TEST_F(FileStreamTest, AnEmptyFileAndMissingOnes) {
  write(serving_ / "empty", "");
  auto outcome = transfer({"empty", entry_of("empty"), std::nullopt, 0});
  ASSERT_TRUE(outcome.received);
  EXPECT_EQ((*outcome.received)->size, 0u);
  EXPECT_TRUE(fs::exists(pulling_ / "empty"));

  auto deleted = transfer({"gone", EntryDeleted{5}, std::nullopt, 0});
  ASSERT_TRUE(deleted.sent);
  ASSERT_TRUE(deleted.received);
  EXPECT_FALSE(deleted.received->has_value());

  // A FIFO where the file was is answered as missing, never opened for a blocking read.
  ASSERT_EQ(::mkfifo((serving_ / "pipe").c_str(), 0600), 0);
  auto fifo = transfer({"pipe", EntryPresent{1, 1, std::string(64, 'a'), 1}, std::nullopt, 0});
  ASSERT_TRUE(fifo.received);
  EXPECT_FALSE(fifo.received->has_value());
}

TEST_F(FileStreamTest, ResumesFromAPartialFileOnlyForTheSameContent) {
  std::string content = "0123456789abcdefghij";
  write(serving_ / "r.txt", content);
  EntryPresent entry = entry_of("r.txt");
  fs::path partial = partial_file_path(pulling_, entry.sha256);
  write(partial, "0123456789XXXX");  // longer than the offset asked for: cut back first

  auto resumed = transfer({"r.txt", entry, entry.sha256, 10});
  ASSERT_TRUE(resumed.received) << resumed.received.error();
  EXPECT_EQ(*base::read_file(pulling_ / "r.txt"), content);
  EXPECT_EQ((*resumed.received)->size, content.size());

  // Another hash: the sender starts over and the receiver truncates.
  write(partial, "garbage");
  auto refused = transfer({"r.txt", entry, std::string(64, '0'), 5});
  ASSERT_TRUE(refused.received) << refused.received.error();
  EXPECT_EQ(*base::read_file(pulling_ / "r.txt"), content);

  // An offset equal to the size: header and end only; the whole partial file is hashed.
  write(partial, content);
  auto complete = transfer({"r.txt", entry, entry.sha256, content.size()});
  ASSERT_TRUE(complete.received) << complete.received.error();

  // A granted offset with no partial file here fails and creates none.
  auto missing = transfer({"r.txt", entry, entry.sha256, 4});
  ASSERT_FALSE(missing.received);
  EXPECT_EQ(missing.received.error().message(),
            "Failed to open partial file " + partial.native() + " for resume at 4");
  EXPECT_FALSE(fs::exists(partial));

  write(partial, "01");
  auto shorter = transfer({"r.txt", entry, entry.sha256, 4});
  ASSERT_FALSE(shorter.received);
  EXPECT_EQ(shorter.received.error().message(), "Partial file shorter than resumed offset (2 < 4)");
  EXPECT_TRUE(fs::exists(partial));
}

TEST_F(FileStreamTest, ContentThatChangedSinceTheScanIsRefused) {
  // Changed under the same size and time, the digest check on arrival refuses it.
  write(serving_ / "c.txt", "before");
  EntryPresent entry = entry_of("c.txt");
  write(serving_ / "c.txt", "after!");
  struct timespec times[2] = {{0, UTIME_OMIT},
                              {static_cast<time_t>(entry.modified_ms / 1000),
                               static_cast<long>(entry.modified_ms % 1000) * 1'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (serving_ / "c.txt").c_str(), times, 0), 0);
  write(pulling_ / "c.txt", "mine");
  auto outcome = transfer({"c.txt", entry, std::nullopt, 0});
  ASSERT_FALSE(outcome.received);
  EXPECT_EQ(outcome.received.error().message(), "SHA-256 mismatch on c.txt");
  EXPECT_EQ(*base::read_file(pulling_ / "c.txt"), "mine");
  EXPECT_FALSE(fs::exists(partial_file_path(pulling_, entry.sha256)));
}

// A file still being written (its size or time is no longer the scan's) is not sent: the
// receiver hears it is not there for now, which is no failure, and keeps what it has; a later
// round offers it once it has settled.
TEST_F(FileStreamTest, AFileStillBeingWrittenIsNotSentUntilItSettles) {
  const std::string small(1000, 's');
  const std::string large(3 << 20, 'l');
  for (const std::string* start : {&small, &large}) {
    SCOPED_TRACE(start->size());
    write(serving_ / "growing.log", *start);
    EntryPresent entry = entry_of("growing.log");
    write(pulling_ / "growing.log", "older");
    std::ofstream(serving_ / "growing.log", std::ios::app) << "more lines";
    auto outcome = transfer({"growing.log", entry, std::nullopt, 0});
    ASSERT_TRUE(outcome.sent) << outcome.sent.error();
    ASSERT_TRUE(outcome.received) << outcome.received.error();
    EXPECT_FALSE(outcome.received->has_value());
    EXPECT_EQ(*base::read_file(pulling_ / "growing.log"), "older");
    EXPECT_FALSE(fs::exists(partial_file_path(pulling_, entry.sha256)));

    // Settled and scanned again, it arrives whole.
    EntryPresent settled = entry_of("growing.log");
    auto later = transfer({"growing.log", settled, std::nullopt, 0});
    ASSERT_TRUE(later.received) << later.received.error();
    ASSERT_TRUE(later.received->has_value());
    EXPECT_EQ(*base::read_file(pulling_ / "growing.log"), *start + "more lines");
  }
}

TEST(PartialFiles, PathsAndOffsets) {
  fs::path root = "/sync";
  EXPECT_EQ(partial_file_path(root, "ab-/c.9"), root / ".varmello-partial" / "abc9.part");
  EXPECT_EQ(partial_file_path(root, "../../"), root / ".varmello-partial" / "transfer.part");
}

class PartialOffsetTest : public test_support::EngineSandboxTest {};

TEST_F(PartialOffsetTest, Table) {
  std::string hash(64, 'a');
  fs::path partial = partial_file_path(root(), hash);
  EXPECT_FALSE(existing_partial_offset(root(), hash, 100));
  struct Case {
    std::size_t length;
    std::optional<std::uint64_t> offset;
    bool kept;
  };
  const Case cases[] = {{0, std::nullopt, true},
                        {10, 10, true},
                        {100, std::nullopt, true},
                        {150, std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    write(partial, std::string(c.length, 'x'));
    EXPECT_EQ(existing_partial_offset(root(), hash, 100), c.offset);
    EXPECT_EQ(fs::exists(partial), c.kept);
  }
  write(partial, "xx");
  EXPECT_FALSE(existing_partial_offset(root(), "", 100));
  EXPECT_FALSE(existing_partial_offset(root(), hash, 0));
  EXPECT_TRUE(fs::exists(partial));
}

TEST(TransferProgress, AverageSpeedLeavesOutResumedBytes) {
  auto start = std::chrono::steady_clock::time_point{};
  EXPECT_EQ(average_speed_bps(1000, 0, start, start + std::chrono::seconds(2)), 500u);
  EXPECT_EQ(average_speed_bps(1000, 500, start, start + std::chrono::seconds(1)), 500u);
  EXPECT_EQ(average_speed_bps(100, 0, start, start), 2000u);  // at least 0.05 s
  EXPECT_EQ(average_speed_bps(10, 20, start, start + std::chrono::seconds(1)), 0u);
}

}  // namespace
}  // namespace varmello::sync
