#include "sync/engine/placement_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "net/test_support.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/test_support_for_test.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using net::testing::run_coroutine;

class PlacementQueueTest : public test_support::EngineSandboxTest {
 protected:
  // A held file for `destination` with `content`; the hash only needs to tell files apart.
  HeldFile held(const fs::path& destination, std::string content, std::string hash) {
    hash.resize(64, '0');
    return HeldFile{partial_file_path(root(), hash), destination, content,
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
  struct Case {
    fs::path destination;
    std::string content;
    std::string hash;
    bool arrives;
  };
  std::vector<Case> cases = {
      {root() / "a" / "one.txt", "first", "aa", true},
      {root() / "a" / "taken", "in the way", "bb", false},
      {root() / "new" / "deep" / "two.txt", "parents made", "cc", true},
      {root() / "a" / long_name, "long name", "dd", true},
      {root() / "a" / "same1.txt", "same content", "ee", true},
      {root() / "a" / "same2.txt", "same content", "ee", true},
      {root() / "a" / "empty.txt", "", "ff", true},
  };
  std::vector<PlacementQueue::Placed> placed;
  run_coroutine([&]() -> asio::awaitable<void> {
    // Two lanes and a bound of a few bytes: submit waits, and lanes share files.
    PlacementQueue queue(2, 8);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      co_await queue.submit(i, held(cases[i].destination, cases[i].content, cases[i].hash));
    }
    placed = co_await queue.drain();
    EXPECT_TRUE(queue.empty());
  });

  ASSERT_EQ(placed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].destination.filename().native().substr(0, 20));
    EXPECT_EQ(placed[i].tag, i);
    EXPECT_EQ(!placed[i].failure, cases[i].arrives);
    if (!cases[i].arrives) continue;
    EXPECT_EQ(*base::read_file(cases[i].destination), cases[i].content);
    struct stat status {};
    ASSERT_EQ(::stat(cases[i].destination.c_str(), &status), 0);
    EXPECT_EQ(placed[i].entry.modified_ms, modified_ms_of(status));
    EXPECT_EQ(placed[i].entry.sha256.substr(0, 2), cases[i].hash);
  }
  EXPECT_TRUE(fs::is_directory(root() / "a" / "taken" / "inside"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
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
