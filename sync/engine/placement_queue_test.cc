#include "sync/engine/placement_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/encoding.h"
#include "base/file_io.h"
#include "crypto/sha256.h"
#include "net/net_test_support.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/folder_tools.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using net::testing::run_coroutine;

class PlacementQueueTest : public test_support::EngineSandboxTest {
 protected:
  static std::string digest_of(std::string_view content) {
    auto digest = crypto::sha256(content);
    return base::hex_encode(std::span<const std::uint8_t>(digest));
  }
  // A held file for `destination` with `content`, which claims the digest of `claimed`.
  HeldFile held(const fs::path& destination, std::string content, std::string_view claimed) {
    std::string hash = digest_of(claimed);
    return HeldFile{root(), destination.lexically_relative(root()).native(), content,
                    EntryPresent{content.size(), 1, hash, 7}};
  }

  // Every name under the root that a placement may leave behind when it goes wrong.
  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      std::string name = entry.path().filename();
      if (name.ends_with(".varmello_tmp") || name.ends_with(".part")) found.push_back(name);
    }
    return found;
  }
};

TEST_F(PlacementQueueTest, EveryFileIsPlacedAndReportedInSubmitOrder) {
  fs::create_directories(root() / "a");
  // A folder where the file should go: that file fails, the rest arrive.
  fs::create_directories(root() / "a" / "taken" / "inside");
  std::string long_name(240, 'n');  // too long for a sibling with the suffix
  write(root() / "a" / "old.txt", "what was there");
  write(root() / "a" / "kept.txt", "the user's");
  // A replacement's sibling that a crash left behind holds other bytes.
  write(root() / "a" / "stale.txt", "before");
  write(root() / "a" / ("stale.txt." + digest_of("after").substr(0, 16) + ".varmello_tmp"), "x");
  // A link put in the way since the file was asked for.
  fs::create_directories(root() / "elsewhere");
  fs::create_directory_symlink(root() / "elsewhere", root() / "a" / "via");
  struct Case {
    fs::path destination;
    std::string content;
    std::string claimed;  // the content whose digest the header gave
    std::string on_disk;  // afterwards
    std::string failure;  // empty: placed
  };
  std::vector<Case> cases = {
      {root() / "a" / "one.txt", "first", "first", "first", ""},
      {root() / "a" / "taken", "in the way", "in the way", "", "rename"},
      {root() / "new" / "deep" / "two.txt", "parents made", "parents made", "parents made", ""},
      {root() / "a" / long_name, "long name", "long name", "long name", ""},
      {root() / "a" / "same1.txt", "same content", "same content", "same content", ""},
      {root() / "a" / "same2.txt", "same content", "same content", "same content", ""},
      {root() / "a" / "empty.txt", "", "", "", ""},
      {root() / "a" / "old.txt", "replaced", "replaced", "replaced", ""},
      {root() / "a" / "stale.txt", "after", "after", "after", ""},
      // Bytes that are not what the header promised never replace anything.
      {root() / "a" / "kept.txt", "damaged", "sent", "the user's",
       "SHA-256 mismatch on a/kept.txt"},
      {root() / "a" / "never.txt", "damaged", "sent", "", "SHA-256 mismatch on a/never.txt"},
      {root() / "a" / "via" / "out.txt", "outside", "outside", "", "crosses a symbolic link"},
  };
  std::vector<PlacementQueue::Placed> placed;
  run_coroutine([&]() -> asio::awaitable<void> {
    // Two lanes and a bound of a few bytes: submit waits, and lanes share files.
    PlacementQueue queue(2, 8);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      co_await queue.submit(i, held(cases[i].destination, cases[i].content, cases[i].claimed));
    }
    placed = co_await queue.drain();
    EXPECT_TRUE(queue.empty());
  });

  ASSERT_EQ(placed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].destination.filename().native().substr(0, 20));
    EXPECT_EQ(placed[i].tag, i);
    if (cases[i].failure.empty()) {
      EXPECT_FALSE(placed[i].failure) << *placed[i].failure;
    } else {
      ASSERT_TRUE(placed[i].failure);
      EXPECT_NE(placed[i].failure->to_string().find(cases[i].failure), std::string::npos)
          << placed[i].failure->to_string();
    }
    if (cases[i].destination.filename() == "taken") continue;
    if (cases[i].on_disk.empty() && !cases[i].failure.empty()) {
      EXPECT_FALSE(fs::exists(cases[i].destination));
      continue;
    }
    EXPECT_EQ(*base::read_file(cases[i].destination), cases[i].on_disk);
    if (!cases[i].failure.empty()) continue;
    struct stat status {};
    ASSERT_EQ(::stat(cases[i].destination.c_str(), &status), 0);
    EXPECT_EQ(placed[i].entry.modified_ms, modified_ms_of(status));
    EXPECT_EQ(placed[i].entry.sha256, digest_of(cases[i].content));
  }
  EXPECT_TRUE(fs::is_directory(root() / "a" / "taken" / "inside"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Files fewer than a lane waits for, and more than the bound holds: every one is still placed.
TEST_F(PlacementQueueTest, FewFilesAndTheBoundStillGetPlaced) {
  for (std::size_t count : {1u, 3u, 40u}) {
    SCOPED_TRACE(count);
    std::vector<PlacementQueue::Placed> placed;
    run_coroutine([&]() -> asio::awaitable<void> {
      PlacementQueue queue(4, count == 40 ? 64 : 32u << 20);
      for (std::size_t i = 0; i < count; ++i) {
        std::string name = "f" + std::to_string(count) + "-" + std::to_string(i);
        co_await queue.submit(i, held(root() / name, name + " bytes", name + " bytes"));
      }
      placed = co_await queue.drain();
    });
    ASSERT_EQ(placed.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_FALSE(placed[i].failure);
      std::string name = "f" + std::to_string(count) + "-" + std::to_string(i);
      EXPECT_EQ(*base::read_file(root() / name), name + " bytes");
    }
  }
}

TEST_F(PlacementQueueTest, AnEmptyQueueDrainsAtOnce) {
  run_coroutine([&]() -> asio::awaitable<void> {
    PlacementQueue queue;
    EXPECT_TRUE(queue.empty());
    auto placed = co_await queue.drain();
    EXPECT_TRUE(placed.empty());
  });
}

}  // namespace
}  // namespace varmello::sync
