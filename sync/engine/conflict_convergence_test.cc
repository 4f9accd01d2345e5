// Two machines that changed the same path in ways that contend, driven by rounds to convergence:
// no version is lost, and the rounds end with nothing failing.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "base/file_io.h"
#include "net/net_test_support.h"
#include "sync/engine/session_nodes_test_support.h"
#include "sync/engine/trash.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using net::testing::run_coroutine;
using test_support::TestNode;

constexpr std::uint64_t kDayMs = 86'400'000;

void set_modified_ms(const fs::path& path, std::uint64_t ms) {
  struct timeval times[2];
  for (auto& t : times) {
    t.tv_sec = static_cast<time_t>(ms / 1000);
    t.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  }
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Every regular file below `folder` (the trash and partial downloads left out) with its content.
std::map<std::string, std::string> files_of(const fs::path& folder) {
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

std::multiset<std::string> contents_of(const std::map<std::string, std::string>& files) {
  std::multiset<std::string> contents;
  for (const auto& [path, content] : files) contents.insert(content);
  return contents;
}

class ConflictConvergenceTest : public test_support::SessionNodesTest {
 protected:
  // Rounds from `a`, up to `limit`, until both folders hold the same files; whether they do.
  // A failure recorded for any path fails the test.
  static asio::awaitable<bool> converge(TestNode& a, TestNode& b, int limit = 6) {
    SessionOptions options;
    for (int round = 0; round < limit; ++round) {
      co_await run_sync_round(*a.endpoint, *a.node, a.status, options);
      for (TestNode* node : {&a, &b}) {
        auto failures = node->node->dashboard()->sync_failures;
        auto lock = co_await failures->lock.read();
        for (const auto& [peer, list] : failures->value) {
          for (const auto& failure : list) ADD_FAILURE() << failure;
        }
      }
      if (files_of(a.folder) == files_of(b.folder)) co_return true;
    }
    co_return false;
  }

  // Two nodes of one key that know each other, `b` answering `a`'s rounds.
  asio::awaitable<void> pair(TestNode& a, TestNode& b) {
    asio::co_spawn(co_await asio::this_coro::executor, accept_loop(b, SessionOptions{}),
                   asio::detached);
    co_await introduce(a, b);
  }

  const std::string key_ = generate_sync_key();
  base::ManualClock a_clock_{base::unix_ms()}, b_clock_{base::unix_ms()};
};

// Both machines made the same new path, with different contents, before they ever met.
TEST_F(ConflictConvergenceTest, ThePathBothMadeKeepsBothVersions) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "docs" / "plan.txt", "a's plan");
    write(b->folder / "docs" / "plan.txt", "b's plan, longer");
    co_await pair(*a, *b);

    CO_ASSERT_TRUE(co_await converge(*a, *b));
    auto files = files_of(a->folder);
    EXPECT_EQ(contents_of(files), (std::multiset<std::string>{"a's plan", "b's plan, longer"}));
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(files.contains("docs/plan.txt"));
    EXPECT_TRUE(list_trash_items(a->folder)->empty());
    EXPECT_TRUE(list_trash_items(b->folder)->empty());
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// A file made on one machine reaches the other, which edits it before the first has heard back
// about it: the edit simply arrives (the first machine never agreed on the path with anyone,
// yet the peer's manifest says the edit started from its content).
TEST_F(ConflictConvergenceTest, AnEditOfAFileJustReceivedIsNoConflict) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "fresh.txt", "made on a");
    co_await pair(*a, *b);
    CO_ASSERT_TRUE(co_await converge(*a, *b));

    b_clock_.advance(1s);
    write(b->folder / "fresh.txt", "edited on b at once");
    CO_ASSERT_TRUE(co_await converge(*a, *b));
    EXPECT_EQ(files_of(a->folder),
              (std::map<std::string, std::string>{{"fresh.txt", "edited on b at once"}}));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// One clock runs a day ahead. Its machine deletes a file; the other edits it later (by the
// real time) without having seen the deletion: the edit is kept on both sides.
TEST_F(ConflictConvergenceTest, AnEditOutlivesADeletionThatNeverSawIt) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "doc.txt", "original");
    co_await pair(*a, *b);
    CO_ASSERT_TRUE(co_await converge(*a, *b));

    a_clock_.advance(std::chrono::milliseconds(kDayMs));
    fs::remove(a->folder / "doc.txt");
    CO_ASSERT_OK(co_await a->node->reconcile_and_load_state());  // the deletion, a day ahead
    b_clock_.advance(1h);
    write(b->folder / "doc.txt", "edited an hour later");

    CO_ASSERT_TRUE(co_await converge(*a, *b));
    EXPECT_EQ(base::read_file(a->folder / "doc.txt").value_or(""), "edited an hour later");
    EXPECT_EQ(base::read_file(b->folder / "doc.txt").value_or(""), "edited an hour later");
    EXPECT_TRUE(list_trash_items(b->folder)->empty());

    // A deletion of the content it saw still goes everywhere.
    fs::remove(b->folder / "doc.txt");
    CO_ASSERT_TRUE(co_await converge(*a, *b));
    EXPECT_FALSE(fs::exists(a->folder / "doc.txt"));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// One machine's clock runs a day behind (its file times too). Both edit the same file while
// apart: the later edit by the stamps wins on both sides, and the other is kept as a conflict
// copy that reaches both sides as well.
TEST_F(ConflictConvergenceTest, EditsOnBothSidesConvergeWithAClockADayBehind) {
  run_coroutine([&]() -> asio::awaitable<void> {
    base::ManualClock behind{a_clock_.now_ms() - kDayMs - 60'000};
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, behind);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "doc.txt", "original");
    set_modified_ms(a->folder / "doc.txt", a_clock_.now_ms());
    co_await pair(*a, *b);
    CO_ASSERT_TRUE(co_await converge(*a, *b));

    // b is away: each side edits the file, b a few minutes after a by the real time.
    a_clock_.advance(1min);
    write(a->folder / "doc.txt", "edited on a");
    set_modified_ms(a->folder / "doc.txt", a_clock_.now_ms());
    behind.advance(3min);
    write(b->folder / "doc.txt", "edited on b, the clock a day behind");
    set_modified_ms(b->folder / "doc.txt", behind.now_ms());

    CO_ASSERT_TRUE(co_await converge(*a, *b));
    const std::multiset<std::string> both = {"edited on a", "edited on b, the clock a day behind"};
    EXPECT_EQ(contents_of(files_of(a->folder)), both);
    EXPECT_EQ(contents_of(files_of(b->folder)), both);
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// One machine replaces a folder by a symbolic link to where its files went: the other machine
// keeps that folder's files where they are (none goes to its trash), and no round fails.
TEST_F(ConflictConvergenceTest, AFolderReplacedByALinkIsNoDeletionForThePeer) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "docs" / "one.txt", "one");
    write(a->folder / "docs" / "deeper" / "two.txt", "two");
    co_await pair(*a, *b);
    CO_ASSERT_TRUE(co_await converge(*a, *b));

    b_clock_.advance(1min);
    fs::rename(b->folder / "docs", root() / "docs-moved-away");
    fs::create_directory_symlink(root() / "docs-moved-away", b->folder / "docs");
    SessionOptions options;
    for (int round = 0; round < 3; ++round)
      co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
    EXPECT_EQ(files_of(a->folder), (std::map<std::string, std::string>{
                                       {"docs/deeper/two.txt", "two"}, {"docs/one.txt", "one"}}));
    EXPECT_TRUE(list_trash_items(a->folder)->empty());
    auto failures = b->node->dashboard()->sync_failures;
    auto lock = co_await failures->lock.read();
    for (const auto& [peer, list] : failures->value) EXPECT_TRUE(list.empty()) << list.front();
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// A file dated 2099 travels, but its date does not become the stamps' clock on either side.
TEST_F(ConflictConvergenceTest, AFileDatedInTheFutureLeavesTheClocksAtThePresent) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "future.txt", "from 2099");
    set_modified_ms(a->folder / "future.txt", 4'070'908'800'000);
    co_await pair(*a, *b);
    CO_ASSERT_TRUE(co_await converge(*a, *b));
    for (TestNode* node : {&*a, &*b}) {
      auto state = co_await node->node->reconcile_and_load_state();
      CO_ASSERT_OK(state);
      EXPECT_LE(state->max_timestamp(), base::unix_ms() + kDayMs);
    }
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// One machine turned a file into a folder; the other edited the file meanwhile. The folder and
// what it holds reach both sides, the edit is kept beside it as a conflict copy, and no round
// fails.
TEST_F(ConflictConvergenceTest, AFileTurnedIntoAFolderAgainstAnEditKeepsTheEdit) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "notes", "original");
    co_await pair(*a, *b);
    CO_ASSERT_TRUE(co_await converge(*a, *b));

    a_clock_.advance(1min);
    fs::remove(a->folder / "notes");
    write(a->folder / "notes" / "inside.txt", "now a folder");
    b_clock_.advance(2min);
    write(b->folder / "notes", "edited as a file");

    CO_ASSERT_TRUE(co_await converge(*a, *b));
    auto files = files_of(b->folder);
    EXPECT_EQ(files["notes/inside.txt"], "now a folder");
    EXPECT_EQ(contents_of(files), (std::multiset<std::string>{"now a folder", "edited as a file"}));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// One machine turned a folder into a file; the other edited a file inside the folder meanwhile.
// Both versions reach both sides and no round fails.
TEST_F(ConflictConvergenceTest, AFolderTurnedIntoAFileAgainstAnEditInsideKeepsBoth) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "notes" / "inside.txt", "original");
    co_await pair(*a, *b);
    CO_ASSERT_TRUE(co_await converge(*a, *b));

    a_clock_.advance(1min);
    fs::remove_all(a->folder / "notes");
    write(a->folder / "notes", "now a file");
    b_clock_.advance(2min);
    write(b->folder / "notes" / "inside.txt", "edited inside");

    CO_ASSERT_TRUE(co_await converge(*a, *b));
    EXPECT_EQ(contents_of(files_of(a->folder)),
              (std::multiset<std::string>{"now a file", "edited inside"}));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// One machine edited a file while the other moved it into a folder: the edit and the moved
// version both stay, on both sides.
TEST_F(ConflictConvergenceTest, AnEditAgainstAMoveKeepsBoth) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "doc.txt", "original");
    co_await pair(*a, *b);
    CO_ASSERT_TRUE(co_await converge(*a, *b));

    a_clock_.advance(2min);
    write(a->folder / "doc.txt", "edited on a");
    b_clock_.advance(1min);
    fs::create_directories(b->folder / "archive");
    fs::rename(b->folder / "doc.txt", b->folder / "archive" / "doc.txt");

    CO_ASSERT_TRUE(co_await converge(*a, *b));
    EXPECT_EQ(files_of(b->folder),
              (std::map<std::string, std::string>{{"archive/doc.txt", "original"},
                                                  {"doc.txt", "edited on a"}}));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// Both machines edited the same file while apart, twice over with the same device names: each
// meeting keeps the losing edit as its own conflict copy, and an earlier copy is never replaced.
TEST_F(ConflictConvergenceTest, RepeatedConcurrentEditsKeepEveryVersion) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "doc.txt", "original");
    co_await pair(*a, *b);
    CO_ASSERT_TRUE(co_await converge(*a, *b));

    std::multiset<std::string> expected;
    for (int meeting = 1; meeting <= 2; ++meeting) {
      const std::string n = std::to_string(meeting);
      a_clock_.advance(1min);
      write(a->folder / "doc.txt", "a's edit " + n);
      b_clock_.advance(2min);
      write(b->folder / "doc.txt", "b's edit " + n + ", the later one");
      expected.insert("a's edit " + n);
      CO_ASSERT_TRUE(co_await converge(*a, *b));
    }
    expected.insert("b's edit 2, the later one");
    auto files = files_of(a->folder);
    EXPECT_EQ(files["doc.txt"], "b's edit 2, the later one");
    EXPECT_EQ(contents_of(files), expected);
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// Three machines in a chain (a dials b, b dials c). c and then a edit the same file while apart;
// c's edit reaches a only through b, which took it over without changing the file itself. When
// the rounds settle, every machine holds both edits.
TEST_F(ConflictConvergenceTest, ThreeMachinesInAChainKeepBothEdits) {
  run_coroutine([&]() -> asio::awaitable<void> {
    base::ManualClock c_clock{base::unix_ms()};
    auto a = co_await make_node("a", key_, a_clock_);
    auto b = co_await make_node("b", key_, b_clock_);
    auto c = co_await make_node("c", key_, c_clock);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    CO_ASSERT_OK(c);
    auto executor = co_await asio::this_coro::executor;
    for (TestNode* node : {&*a, &*b, &*c})
      asio::co_spawn(executor, accept_loop(*node, SessionOptions{}), asio::detached);
    co_await introduce(*a, *b);
    co_await introduce(*b, *c);
    // Rounds from a (to b) and from b (to c), up to `limit` of each, until all three folders
    // hold the same files; whether they do.
    auto settle = [&](int limit) -> asio::awaitable<bool> {
      SessionOptions options;
      for (int round = 0; round < limit; ++round) {
        co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
        co_await run_sync_round(*b->endpoint, *b->node, b->status, options);
        auto files = files_of(a->folder);
        if (files == files_of(b->folder) && files == files_of(c->folder)) co_return true;
      }
      co_return false;
    };
    write(a->folder / "doc.txt", "original");
    CO_ASSERT_TRUE(co_await settle(4));

    c_clock.advance(1min);
    write(c->folder / "doc.txt", "c's edit");
    a_clock_.advance(2min);
    b_clock_.advance(2min);
    write(a->folder / "doc.txt", "a's edit, the later one");
    SessionOptions options;
    co_await run_sync_round(*b->endpoint, *b->node, b->status, options);  // b takes c's edit
    CO_ASSERT_TRUE(co_await settle(8));
    EXPECT_EQ(contents_of(files_of(a->folder)),
              (std::multiset<std::string>{"c's edit", "a's edit, the later one"}));
    EXPECT_EQ(files_of(a->folder)["doc.txt"], "a's edit, the later one");
    for (TestNode* node : {&*a, &*b, &*c}) co_await node->endpoint->close();
  });
}

}  // namespace
}  // namespace varmello::sync
