// Two engines whose rounds after the first send manifests of changes: every rename, deletion and
// edit still arrives, nothing deleted comes back, and peers that restarted or come from before
// the manifests of changes get whole ones.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/file_io.h"
#include "net/net_test_support.h"
#include "sync/engine/session_nodes_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using net::testing::run_coroutine;
using test_support::TestNode;

// Every regular file below `folder` (the trash and partial downloads left out) with its content.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().filename();
    if (name == ".varmello-trash" || name == ".varmello-partial") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file())
      files[fs::relative(it->path(), folder).generic_string()] = *base::read_file(it->path());
  }
  return files;
}

void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(base::write_file(path, content).has_value());
}

std::string name_of(int i) { return "d" + std::to_string(i % 5) + "/f" + std::to_string(i); }

class ManifestChangesTest : public test_support::SessionNodesTest {
 protected:
  // `count` files in five folders, in `a`'s folder.
  static void fill(TestNode& a, int count) {
    for (int i = 0; i < count; ++i) put(a.folder / name_of(i), "content " + std::to_string(i));
  }

  // A round from `a`, after which both folders must hold the same files, with no failure.
  static asio::awaitable<void> round_in_step(TestNode& a, TestNode& b, SessionOptions options) {
    co_await run_sync_round(*a.endpoint, *a.node, a.status, options);
    for (TestNode* node : {&a, &b}) {
      auto failures = node->node->dashboard()->sync_failures;
      auto lock = co_await failures->lock.read();
      for (const auto& [peer, list] : failures->value) {
        for (const auto& failure : list) ADD_FAILURE() << failure;
      }
    }
    EXPECT_EQ(files_in(a.folder), files_in(b.folder));
  }

  static SentManifestFigures sent(TestNode& from, TestNode& to) {
    return from.node->manifest_memory().last_sent(to.node->endpoint_id());
  }

  const std::string key_ = generate_sync_key();
};

struct Change {
  const char* what;
  std::function<void(const fs::path& a, const fs::path& b)> make;
  std::set<std::string> gone;  // paths neither folder may hold afterwards
};

// After the first round, each round sends both ways only what changed: renames, deletions (of
// files and of a whole folder), new files and edits on either side all arrive, and nothing that
// was deleted comes back in a later round.
TEST_F(ManifestChangesTest, RoundsAfterTheFirstSendOnlyWhatChanged) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_);
    auto b = co_await make_node("b", key_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    fill(*a, 150);
    SessionOptions options;
    asio::co_spawn(co_await asio::this_coro::executor, accept_loop(*b, options), asio::detached);
    co_await introduce(*a, *b);
    co_await round_in_step(*a, *b, options);
    EXPECT_FALSE(sent(*a, *b).changes);
    EXPECT_GE(sent(*a, *b).records, 150u);

    const std::vector<Change> changes = {
        {"renames on a",
         [](const fs::path& a, const fs::path&) {
           for (int i : {1, 2, 3})
             fs::rename(a / name_of(i), a / ("d0/renamed-" + std::to_string(i)));
         },
         {name_of(1), name_of(2), name_of(3)}},
        {"deletions on b",
         [](const fs::path&, const fs::path& b) {
           for (int i : {10, 11}) fs::remove(b / name_of(i));
         },
         {name_of(10), name_of(11)}},
        {"a folder deleted on a",
         [](const fs::path& a, const fs::path&) { fs::remove_all(a / "d4"); },
         {"d4/f4", "d4/f9", "d4/f149"}},
        {"an edit on b and a new file on a",
         [](const fs::path& a, const fs::path& b) {
           put(b / name_of(20), "edited on b");
           put(a / "new/made-on-a.txt", "new");
         },
         {}},
        {"nothing", [](const fs::path&, const fs::path&) {}, {}},
    };
    for (const auto& change : changes) {
      // (No SCOPED_TRACE: the coroutine resumes on other threads than the one it started on.)
      change.make(a->folder, b->folder);
      co_await round_in_step(*a, *b, options);
      // A second round finds nothing to bring back.
      co_await round_in_step(*a, *b, options);
      auto files = files_in(a->folder);
      for (const auto& path : change.gone) {
        EXPECT_FALSE(files.contains(path)) << change.what << ": " << path;
      }
      EXPECT_TRUE(sent(*a, *b).changes) << change.what;
      EXPECT_TRUE(sent(*b, *a).changes) << change.what;
      EXPECT_LT(sent(*a, *b).records, 40u) << change.what;
      EXPECT_LT(sent(*b, *a).records, 40u) << change.what;
    }
    auto files = files_in(b->folder);
    EXPECT_EQ(files["d0/renamed-2"], "content 2");
    EXPECT_EQ(files[name_of(20)], "edited on b");
    EXPECT_EQ(files["new/made-on-a.txt"], "new");
    EXPECT_FALSE(fs::exists(b->folder / "d4"));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// Both machines edit one file between rounds of changes: both versions are kept.
TEST_F(ManifestChangesTest, EditsOnBothSidesBetweenRoundsOfChangesKeepBothVersions) {
  run_coroutine([&]() -> asio::awaitable<void> {
    base::ManualClock a_clock{base::unix_ms()}, b_clock{base::unix_ms()};
    auto a = co_await make_node("a", key_, a_clock);
    auto b = co_await make_node("b", key_, b_clock);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    fill(*a, 20);
    SessionOptions options;
    asio::co_spawn(co_await asio::this_coro::executor, accept_loop(*b, options), asio::detached);
    co_await introduce(*a, *b);
    co_await round_in_step(*a, *b, options);
    co_await round_in_step(*a, *b, options);

    a_clock.advance(1min);
    put(a->folder / name_of(7), "a's edit");
    b_clock.advance(2min);
    put(b->folder / name_of(7), "b's edit, the later one");
    // The first round keeps a's edit as a conflict copy on a, the second brings it to b.
    co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
    co_await round_in_step(*a, *b, options);
    EXPECT_TRUE(sent(*a, *b).changes);
    std::multiset<std::string> contents;
    for (const auto& [path, content] : files_in(a->folder)) {
      if (content.find("edit") != std::string::npos) contents.insert(content);
    }
    EXPECT_EQ(contents, (std::multiset<std::string>{"a's edit", "b's edit, the later one"}));
    EXPECT_EQ(files_in(a->folder)[name_of(7)], "b's edit, the later one");
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// The answering machine restarts (its memory of the manifests gone; once with its state file,
// once without): the first session after it sends whole manifests both ways, the next ones
// changes again, and the renames and deletions made meanwhile arrive without anything coming
// back.
TEST_F(ManifestChangesTest, APeerThatRestartedGetsWholeManifestsFirst) {
  for (bool state_lost : {false, true}) {
    const char* which = state_lost ? "state file lost" : "state file kept";
    run_coroutine([&]() -> asio::awaitable<void> {
      const std::string a_name = state_lost ? "a-lost" : "a-kept";
      const std::string b_name = state_lost ? "b-lost" : "b-kept";
      auto a = co_await make_node(a_name, key_);
      auto b = co_await make_node(b_name, key_);
      CO_ASSERT_OK(a);
      CO_ASSERT_OK(b);
      fill(*a, 60);
      SessionOptions options;
      asio::co_spawn(co_await asio::this_coro::executor, accept_loop(*b, options), asio::detached);
      co_await introduce(*a, *b);
      co_await round_in_step(*a, *b, options);
      co_await round_in_step(*a, *b, options);
      EXPECT_TRUE(sent(*a, *b).changes) << which;

      // b's engine starts again on the same folder and settings (the accept loop takes the new
      // context for the next connection).
      if (state_lost) fs::remove(b->node->paths().state);
      b->node = make_context(b_name, key_, b->node->endpoint_id(), b->status);
      fs::rename(a->folder / name_of(5), a->folder / "d0/moved-5");
      fs::remove(a->folder / name_of(6));
      co_await round_in_step(*a, *b, options);
      EXPECT_FALSE(sent(*a, *b).changes) << which;
      EXPECT_FALSE(sent(*b, *a).changes) << which;

      fs::rename(a->folder / name_of(7), a->folder / "d0/moved-7");
      fs::remove(b->folder / name_of(8));
      co_await round_in_step(*a, *b, options);
      co_await round_in_step(*a, *b, options);
      EXPECT_TRUE(sent(*a, *b).changes) << which;
      EXPECT_TRUE(sent(*b, *a).changes) << which;
      auto files = files_in(b->folder);
      for (int i : {5, 6, 7, 8})
        EXPECT_FALSE(files.contains(name_of(i))) << which << ": " << name_of(i);
      EXPECT_EQ(files["d0/moved-5"], "content 5");
      EXPECT_EQ(files["d0/moved-7"], "content 7");
      EXPECT_EQ(files.size(), 58u) << which;
      co_await a->endpoint->close();
      co_await b->endpoint->close();
    });
  }
}

// A peer from before the manifests of changes (it does not announce them) is sent whole
// manifests every time, and its own are taken as whole: the rounds keep both folders in step.
TEST_F(ManifestChangesTest, APeerWithoutManifestsOfChangesGetsWholeOnes) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_);
    auto b = co_await make_node("b", key_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    fill(*a, 40);
    SessionOptions older;
    older.manifest_changes = false;
    asio::co_spawn(co_await asio::this_coro::executor, accept_loop(*b, older), asio::detached);
    co_await introduce(*a, *b);
    SessionOptions options;
    co_await round_in_step(*a, *b, options);
    for (int i : {1, 2})
      fs::rename(a->folder / name_of(i), a->folder / ("d0/r" + std::to_string(i)));
    fs::remove(b->folder / name_of(3));
    co_await round_in_step(*a, *b, options);
    co_await round_in_step(*a, *b, options);
    EXPECT_FALSE(sent(*a, *b).changes);
    EXPECT_EQ(a->node->manifest_memory().held_id(b->node->endpoint_id()), "");
    EXPECT_EQ(b->node->manifest_memory().held_id(a->node->endpoint_id()), "");
    auto files = files_in(a->folder);
    EXPECT_EQ(files.size(), 39u);
    EXPECT_EQ(files["d0/r1"], "content 1");
    for (int i : {1, 2, 3}) EXPECT_FALSE(files.contains(name_of(i)));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

}  // namespace
}  // namespace varmello::sync
