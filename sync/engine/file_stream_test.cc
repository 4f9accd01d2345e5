#include "sync/engine/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <set>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <filesystem>
#include <fstream>
#include <span>
#include <utility>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/syscall.h"
#include "crypto/sha256.h"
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
  Outcome transfer(Request request, TransferProgressSlot slot = nullptr, bool send_holes = false) {
    std::optional<Outcome> outcome;
    run_coroutine([&]() -> asio::awaitable<void> {
      net::MemoryNetwork network;
      auto link = co_await test_support::open_stream_pair(network);
      CO_ASSERT_OK(link);
      std::string peer_a = "pc-a", peer_b = "pc-b";
      auto [sent, received] = co_await (
          send_file_stream(link->far->send, serving_, request.path, request.entry,
                           request.expected_hash, request.offset, peer_a, slot, {}, send_holes) &&
          recv_file_stream(link->near->recv, pulling_, request.path, peer_b, slot));
      outcome.emplace(Outcome{std::move(sent), std::move(received)});
    });
    return std::move(*outcome);
  }

  // What the answer to `request` puts on the stream: its header and the bytes of its data
  // frames.
  struct Wire {
    control::FileHeader header;
    std::uint64_t data_bytes = 0;
  };
  Wire wire_of(Request request, bool send_holes) {
    Wire wire;
    run_coroutine([&]() -> asio::awaitable<void> {
      net::MemoryNetwork network;
      auto link = co_await test_support::open_stream_pair(network);
      CO_ASSERT_OK(link);
      auto read_all = [&]() -> asio::awaitable<void> {
        auto first = co_await recv_control(link->near->recv);
        CO_ASSERT_OK(first);
        auto* header = std::get_if<control::FileHeader>(&*first);
        CO_ASSERT_TRUE(header != nullptr);
        wire.header = *header;
        for (;;) {
          auto frame = co_await read_frame(link->near->recv);
          CO_ASSERT_OK(frame);
          if (frame->tag != kDataFrameTag) break;
          wire.data_bytes += frame->payload.size();
        }
      };
      auto sent = co_await (send_file_stream(link->far->send, serving_, request.path, request.entry,
                                             request.expected_hash, request.offset, "pc-a", nullptr,
                                             {}, send_holes) &&
                            read_all());
      CO_ASSERT_OK(sent);
    });
    return wire;
  }

  fs::path serving_, pulling_;
};

// A sparse file of `size` bytes holding `data` at each of `at`.
void write_sparse(const fs::path& file, std::uint64_t size,
                  const std::vector<std::pair<std::uint64_t, std::string>>& data) {
  fs::create_directories(file.parent_path());
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const auto& [offset, bytes] : data) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
}

std::uint64_t allocated_bytes(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return ~0ull;
  return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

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

// A file a peer updates keeps the permission bits the user gave it, never wider than a new
// file gets: a private file stays private, whatever the umask. A new file is made as before.
TEST_F(FileStreamTest, AnUpdatedFileKeepsItsNarrowerModeWhateverTheUmask) {
  struct Case {
    mode_t umask;
    std::optional<mode_t> before;  // none: the file is new here
    mode_t after;
  };
  // Held in memory and placed, and spilled to a partial file and renamed.
  for (std::size_t size : {std::size_t{10}, std::size_t{700'000}}) {
    for (const Case& c : {Case{022, 0600, 0600}, Case{0, 0600, 0600}, Case{022, 0640, 0640},
                          Case{0, 0400, 0400}, Case{022, 0755, 0644}, Case{0, 0666, 0644},
                          Case{022, std::nullopt, 0644}, Case{077, std::nullopt, 0600}}) {
      SCOPED_TRACE(::testing::Message()
                   << std::oct << "size " << std::dec << size << std::oct << ", umask " << c.umask
                   << ", before " << (c.before ? *c.before : 0));
      const std::string content(size, 'n');
      write(serving_ / "private.txt", content);
      std::error_code ignored;
      fs::remove(pulling_ / "private.txt", ignored);
      if (c.before) {
        write(pulling_ / "private.txt", "old");
        ASSERT_EQ(::chmod((pulling_ / "private.txt").c_str(), *c.before), 0);
      }
      const mode_t previous = ::umask(c.umask);
      auto outcome = transfer({"private.txt", entry_of("private.txt"), std::nullopt, 0});
      ::umask(previous);
      ASSERT_TRUE(outcome.received) << outcome.received.error();
      ASSERT_TRUE(outcome.received->has_value());
      EXPECT_EQ(*base::read_file(pulling_ / "private.txt"), content);
      struct stat info {};
      ASSERT_EQ(::stat((pulling_ / "private.txt").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.after);
    }
  }
}

// While the peer's version of a private file arrives, its partial file is no wider than the
// file it will replace: watched from its creation to its rename.
TEST_F(FileStreamTest, ThePartialFileOfAPrivateFileIsNeverReadableByOthers) {
  const std::string content(8u << 20, 'p');
  write(serving_ / "private.bin", content);
  write(pulling_ / "private.bin", "old");
  ASSERT_EQ(::chmod((pulling_ / "private.bin").c_str(), 0600), 0);
  EntryPresent entry = entry_of("private.bin");
  const fs::path partial_dir = partial_file_path(pulling_, entry.sha256).parent_path();
  fs::create_directories(partial_dir);
  base::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  ASSERT_TRUE(watch.valid());
  ASSERT_GE(::inotify_add_watch(watch.get(), partial_dir.c_str(), IN_CREATE | IN_MODIFY), 0);
  const mode_t mask = ::umask(022);
  // Written once the transfer has answered: every event it caused is queued by then.
  base::UniqueFd answered(::eventfd(0, EFD_CLOEXEC));
  ASSERT_TRUE(answered.valid());
  auto received = std::async(std::launch::async, [&] {
    const bool done = transfer({"private.bin", entry, std::nullopt, 0}).received.has_value();
    const std::uint64_t one = 1;
    EXPECT_EQ(::write(answered.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    return done;
  });
  alignas(struct inotify_event) char buffer[4096];
  std::set<mode_t> seen;
  // Every queued event (the watch does not block).
  auto read_events = [&] {
    for (ssize_t got; (got = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<struct inotify_event*>(at);
        at += sizeof(struct inotify_event) + event->len;
        struct stat info {};
        if (event->len > 0 && ::stat((partial_dir / event->name).c_str(), &info) == 0) {
          seen.insert(info.st_mode & 0777);
        }
      }
    }
  };
  // Until the transfer has answered and every event is read; the watchdog only ends a hang.
  constexpr int kWatchdogMs = 60'000;
  for (bool done = false; !done;) {
    pollfd ready[] = {{.fd = watch.get(), .events = POLLIN, .revents = 0},
                      {.fd = answered.get(), .events = POLLIN, .revents = 0}};
    const int woke = ::poll(ready, 2, kWatchdogMs);
    if (woke <= 0) {
      ADD_FAILURE() << "neither an event nor the transfer's answer came";
      break;
    }
    done = (ready[1].revents & POLLIN) != 0;
    read_events();
  }
  ::umask(mask);
  EXPECT_TRUE(received.get());
  EXPECT_EQ(*base::read_file(pulling_ / "private.bin"), content);
  // Seen unless the partial file was renamed before its events were read.
  for (mode_t mode : seen) EXPECT_EQ(mode, 0600u) << std::oct << mode;
  struct stat placed {};
  ASSERT_EQ(::stat((pulling_ / "private.bin").c_str(), &placed), 0);
  EXPECT_EQ(placed.st_mode & 0777, 0600u);
}

// A served file's blocks are read from the page cache where it holds them and from the disk
// where it does not: a file wholly cached, dropped from the cache, or dropped past its first
// megabyte (so that a cached read ends within a block) arrives whole and checked either way.
TEST_F(FileStreamTest, AFileArrivesWholeWhereverThePageCacheHoldsIt) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> dropped_from;  // none: left in the page cache
  };
  std::string content;
  for (std::uint32_t i = 0; content.size() < (3u << 20) + 12'345; ++i) {
    content += std::to_string(i * 2'654'435'761u) + ',';
  }
  for (const Case& c : {Case{"cached", std::nullopt}, Case{"dropped", 0},
                        Case{"dropped past its first megabyte", (1u << 20) + 4096}}) {
    SCOPED_TRACE(c.name);
    write(serving_ / "cold.bin", content);
    // Recorded first: hashing the file reads it back into the cache.
    EntryPresent entry = entry_of("cold.bin");
    if (c.dropped_from) {
      int fd = ::open((serving_ / "cold.bin").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::fdatasync(fd), 0);
      ASSERT_EQ(::posix_fadvise(fd, static_cast<off_t>(*c.dropped_from), 0, POSIX_FADV_DONTNEED),
                0);
      ::close(fd);
    }
    auto outcome = transfer({"cold.bin", entry, std::nullopt, 0});
    ASSERT_TRUE(outcome.sent) << outcome.sent.error();
    ASSERT_TRUE(outcome.received) << outcome.received.error();
    ASSERT_TRUE(outcome.received->has_value());
    EXPECT_EQ((*outcome.received)->size, content.size());
    EXPECT_TRUE(*base::read_file(pulling_ / "cold.bin") == content);
  }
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

// A sparse file's holes go in the header for a peer that takes them: only its data crosses the
// stream, and it arrives with the same bytes and digest, as sparse as it was (held in memory
// when small, through the partial file when large, from a resume point too). A peer that does
// not take holes gets every byte and no holes in the header, as before.
TEST_F(FileStreamTest, TheHolesOfASparseFileDoNotCrossTheStream) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::string data(4096, 'd');
  const std::string odd(5000, 'o');
  struct Case {
    const char* name;
    std::uint64_t size;
    std::vector<std::pair<std::uint64_t, std::string>> data;
    std::uint64_t resume = 0;  // the receiver's partial file holds the bytes before it
    std::uint64_t max_data_bytes;
  };
  const std::vector<Case> cases = {
      {"data inside holes", 64 * kMiB, {{kMiB, data}, {40 * kMiB + 123, odd}}, 0, 64 << 10},
      {"data first, then a hole to the end", 32 * kMiB, {{0, data}}, 0, 16 << 10},
      {"a hole first, data at the end", 32 * kMiB, {{32 * kMiB - 4096, data}}, 0, 16 << 10},
      {"held in memory", 600 << 10, {{300 << 10, data}}, 0, 16 << 10},
      {"resumed within a hole", 64 * kMiB, {{kMiB, data}, {50 * kMiB, data}}, 20 * kMiB, 16 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path source = serving_ / "sparse.img";
    write_sparse(source, c.size, c.data);
    std::string content = *base::read_file(source);
    EntryPresent entry = entry_of("sparse.img");
    fs::remove(pulling_ / "sparse.img");
    if (allocated_bytes(source) >= c.size / 2) GTEST_SKIP() << "no sparse files here";

    // What crosses: the data only, with the holes listed; to an older peer, every byte.
    Wire sparse = wire_of({"sparse.img", entry, entry.sha256, c.resume}, true);
    EXPECT_LE(sparse.data_bytes, c.max_data_bytes);
    EXPECT_FALSE(sparse.header.holes.empty());
    std::uint64_t hole_bytes = 0;
    for (const auto& hole : sparse.header.holes) hole_bytes += hole.length;
    EXPECT_EQ(sparse.data_bytes + hole_bytes, c.size - c.resume);
    Wire whole = wire_of({"sparse.img", entry, entry.sha256, c.resume}, false);
    EXPECT_EQ(whole.data_bytes, c.size - c.resume);
    EXPECT_TRUE(whole.header.holes.empty());

    for (bool send_holes : {true, false}) {
      SCOPED_TRACE(send_holes ? "holes left out" : "every byte");
      if (c.resume != 0) {
        fs::path partial = partial_file_path(pulling_, entry.sha256);
        write_sparse(partial, c.resume, {});
        for (const auto& [offset, bytes] : c.data) {
          if (offset + bytes.size() <= c.resume) write_sparse(partial, c.resume, {{offset, bytes}});
        }
      }
      auto outcome = transfer({"sparse.img", entry, entry.sha256, c.resume}, nullptr, send_holes);
      ASSERT_TRUE(outcome.sent) << outcome.sent.error();
      ASSERT_TRUE(outcome.received) << outcome.received.error();
      ASSERT_TRUE(outcome.received->has_value());
      EXPECT_EQ((*outcome.received)->size, c.size);
      EXPECT_EQ((*outcome.received)->sha256, entry.sha256);
      fs::path arrived = pulling_ / "sparse.img";
      EXPECT_TRUE(*base::read_file(arrived) == content);
      EXPECT_EQ(*hash_file(arrived), entry.sha256);
      // Without holes in the header the first MiB, held in memory, is written as it came.
      if (c.size > kHeldFileLimit) {
        EXPECT_LE(allocated_bytes(arrived), send_holes ? 256 << 10 : 2 * kMiB);
      }
      fs::remove(arrived);
    }
  }

  // A file without holes, for a peer that takes them: every byte, from where it was asked.
  std::string dense(3 << 20, 'x');
  for (std::size_t i = 0; i < dense.size(); i += 4096) dense[i] = static_cast<char>(i / 4096);
  write(serving_ / "dense.bin", dense);
  EntryPresent entry = entry_of("dense.bin");
  Wire wire = wire_of({"dense.bin", entry, std::nullopt, 0}, true);
  EXPECT_TRUE(wire.header.holes.empty());
  EXPECT_EQ(wire.data_bytes, dense.size());
  auto outcome = transfer({"dense.bin", entry, std::nullopt, 0}, nullptr, true);
  ASSERT_TRUE(outcome.received) << outcome.received.error();
  EXPECT_TRUE(*base::read_file(pulling_ / "dense.bin") == dense);
}

// Holes that do not fit the file fail that answer, and a file cut short of its holes fails too;
// nothing is put in place.
TEST_F(FileStreamTest, HolesThatDoNotFitAreRefused) {
  using Holes = std::vector<control::FileHole>;
  struct Case {
    const char* name;
    Holes holes;
    std::string data;
    std::string error;
  };
  const std::string bad = "Peer sent holes that do not fit the file 'h.bin'";
  const std::vector<Case> cases = {
      {"past the end", {{4000, 200}}, "", bad},
      {"overlapping", {{10, 100}, {50, 100}}, "", bad},
      {"out of order", {{500, 10}, {10, 10}}, "", bad},
      {"empty", {{10, 0}}, "", bad},
      {"beyond 64 bits", {{10, ~0ull}}, "", bad},
      {"the data ends before a hole",
       {{3000, 1096}},
       std::string(100, 'x'),
       "Peer's file 'h.bin' ended before its holes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<base::Result<std::optional<EntryPresent>>> received;
    run_coroutine([&]() -> asio::awaitable<void> {
      net::MemoryNetwork network;
      auto link = co_await test_support::open_stream_pair(network);
      CO_ASSERT_OK(link);
      std::string frames;
      append_control(frames,
                     control::FileHeader{"h.bin", 4096, 1, 1, std::string(64, 'a'), 0, c.holes});
      if (!c.data.empty()) append_frame(frames, kDataFrameTag, c.data);
      append_control(frames, control::FileEnd{});
      auto [sent, got] =
          co_await (write_frames(link->far->send, frames) &&
                    recv_file_stream(link->near->recv, pulling_, "h.bin", "pc", nullptr));
      CO_ASSERT_OK(sent);
      received.emplace(std::move(got));
    });
    ASSERT_TRUE(received.has_value());
    ASSERT_FALSE(*received);
    EXPECT_EQ(received->error().message(), c.error);
    EXPECT_FALSE(fs::exists(pulling_ / "h.bin"));
  }
}

// A peer that sends more bytes than its header announces (the digest its header gives being that
// of all it sends) has none of them kept past the size: the answer fails at its end, with the
// stream still usable, and nothing is put in place.
TEST_F(FileStreamTest, BytesPastTheAnnouncedSizeAreNeverKept) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint64_t offset;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"small, held in memory", 10, 0, std::string(100, 'm')},
      {"large, spilled to its partial file", 10, 0, std::string(3 << 20, 'l')},
      {"resumed past its size", 10, 20, std::string(5, 'r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto digest = crypto::sha256(std::string_view(c.data));
    std::string hash = base::hex_encode(std::span<const std::uint8_t>(digest));
    fs::path partial = partial_file_path(pulling_, hash);
    if (c.offset > 0) write(partial, std::string(c.offset, 'p'));
    std::optional<base::Result<std::optional<EntryPresent>>> received;
    StreamAfterFailure after = StreamAfterFailure::broken;
    run_coroutine([&]() -> asio::awaitable<void> {
      net::MemoryNetwork network;
      auto link = co_await test_support::open_stream_pair(network);
      CO_ASSERT_OK(link);
      std::string frames;
      append_control(frames, control::FileHeader{"big.bin", c.size, 1, 1, hash, c.offset, {}});
      for (std::size_t at = 0; at < c.data.size(); at += kMaxDataFrame)
        append_frame(frames, kDataFrameTag, std::string_view(c.data).substr(at, kMaxDataFrame));
      append_control(frames, control::FileEnd{});
      auto [sent, got] = co_await (
          write_frames(link->far->send, frames) &&
          recv_file_stream(link->near->recv, pulling_, "big.bin", "pc", nullptr, {}, &after));
      CO_ASSERT_OK(sent);
      received.emplace(std::move(got));
    });
    ASSERT_TRUE(received.has_value());
    ASSERT_FALSE(*received);
    EXPECT_EQ(received->error().message(), "Peer sent more than the 10 bytes of 'big.bin'");
    EXPECT_EQ(after, StreamAfterFailure::at_boundary);
    EXPECT_FALSE(fs::exists(pulling_ / "big.bin"));
    EXPECT_FALSE(fs::exists(partial) && fs::file_size(partial) > c.size) << partial;
    fs::remove(partial);
  }
}

// A file that changes while it is sent (it grows, is cut short, or is written to in place) ends
// its answer with FileNotFound instead of FileEnd, after no more than its recorded size: "not
// there for now", offered again once a scan has recorded it as it then is. The change is made
// while the sender waits for the receiver to read on (its stream holds 8 MiB at most).
TEST_F(FileStreamTest, AFileChangedWhileItIsSentEndsAsNotThereForNow) {
  constexpr std::uint64_t kSize = 12u << 20;
  struct Case {
    const char* name;
    std::function<void(const fs::path&, const EntryPresent&)> change;
  };
  const Case cases[] = {
      {"grows",
       [](const fs::path& file, const EntryPresent&) {
         std::ofstream(file, std::ios::app) << std::string(1u << 20, 'g');
       }},
      {"cut short",
       [](const fs::path& file, const EntryPresent&) { fs::resize_file(file, 10u << 20); }},
      {"written to in place",
       [](const fs::path& file, const EntryPresent& recorded) {
         {
           std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
           out.seekp(11u << 20);
           out << "rewritten";
         }
         struct timeval times[2];
         for (auto& t : times) {
           const std::uint64_t ms = recorded.modified_ms + 5000;
           t.tv_sec = static_cast<time_t>(ms / 1000);
           t.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
         }
         ASSERT_EQ(::utimes(file.c_str(), times), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content(kSize, 'x');
    for (std::size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(i >> 12);
    write(serving_ / "growing.log", content);
    const EntryPresent recorded = entry_of("growing.log");
    std::uint64_t data_bytes = 0;
    std::optional<ControlMsg> end;
    run_coroutine([&]() -> asio::awaitable<void> {
      net::MemoryNetwork network;
      auto link = co_await test_support::open_stream_pair(network);
      CO_ASSERT_OK(link);
      auto read_all = [&]() -> asio::awaitable<void> {
        auto first = co_await recv_control(link->near->recv);
        CO_ASSERT_OK(first);
        CO_ASSERT_TRUE(std::holds_alternative<control::FileHeader>(*first));
        c.change(serving_ / "growing.log", recorded);
        for (;;) {
          auto frame = co_await read_frame(link->near->recv);
          CO_ASSERT_OK(frame);
          if (frame->tag != kDataFrameTag) {
            auto message = decode_control_msg(frame->payload);
            CO_ASSERT_OK(message);
            end = *message;
            break;
          }
          data_bytes += frame->payload.size();
        }
      };
      auto sent = co_await (send_file_stream(link->far->send, serving_, "growing.log", recorded,
                                             std::nullopt, 0, "pc-a", nullptr) &&
                            read_all());
      CO_ASSERT_OK(sent);
    });
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(std::holds_alternative<control::FileNotFound>(*end))
        << control_msg_debug_text(*end);
    EXPECT_LE(data_bytes, kSize);
  }
}

// The receiving side of the above: FileNotFound after the data is "not there for now", no
// failure; the stream goes on, and nothing of the changed version is kept.
TEST_F(FileStreamTest, AnAnswerEndedAsNotThereForNowKeepsNothingAndFailsNothing) {
  const std::pair<const char*, std::string> cases[] = {
      {"small, held in memory", std::string(100, 'm')},
      {"large, spilled to its partial file", std::string(3u << 20, 'l')},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    auto digest = crypto::sha256(std::string_view(data));
    std::string hash = base::hex_encode(std::span<const std::uint8_t>(digest));
    std::optional<base::Result<std::optional<EntryPresent>>> received;
    StreamAfterFailure after = StreamAfterFailure::broken;
    run_coroutine([&]() -> asio::awaitable<void> {
      net::MemoryNetwork network;
      auto link = co_await test_support::open_stream_pair(network);
      CO_ASSERT_OK(link);
      std::string frames;
      append_control(frames,
                     control::FileHeader{"growing.log", data.size() + 10, 1, 1, hash, 0, {}});
      for (std::size_t at = 0; at < data.size(); at += kMaxDataFrame)
        append_frame(frames, kDataFrameTag, std::string_view(data).substr(at, kMaxDataFrame));
      append_control(frames, control::FileNotFound{"growing.log"});
      auto [sent, got] = co_await (
          write_frames(link->far->send, frames) &&
          recv_file_stream(link->near->recv, pulling_, "growing.log", "pc", nullptr, {}, &after));
      CO_ASSERT_OK(sent);
      received.emplace(std::move(got));
    });
    ASSERT_TRUE(received.has_value());
    ASSERT_TRUE(*received) << received->error();
    EXPECT_FALSE(received->value().has_value());
    EXPECT_EQ(after, StreamAfterFailure::at_boundary);
    EXPECT_FALSE(fs::exists(pulling_ / "growing.log"));
    EXPECT_FALSE(fs::exists(partial_file_path(pulling_, hash)));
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
