#include "sync/engine/serve_phase.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <set>

#include "base/file_io.h"
#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/net_test_support.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/stream_pair_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;

class ServePhaseTest : public test_support::EngineSandboxTest {
 protected:
  void SetUp() override {
    EngineSandboxTest::SetUp();
    Config config;
    config.sync_dir = root() / "serving";
    config.device_name = "there";
    fs::create_directories(config.sync_dir);
    fs::path settings = root() / "settings";
    fs::create_directories(settings);
    auto dashboard =
        DashboardHandle::create(config, StatusWatch{}, std::make_shared<CommandQueue>(), settings);
    node_ = std::make_unique<NodeCtx>(config, "id-there", NodePaths::in(settings), RoomAuthKey{},
                                      PeerStore{}, dashboard, clock_);
    pulling_ = root() / "pulling";
    fs::create_directories(pulling_);
  }
  fs::path serving() const { return node_->config().sync_dir; }
  // The serve phase on the accepting side of `pair`, serving `local` to the peer "id-here".
  ServeInputs serve_inputs(test_support::StreamPair& pair, const SyncState& local,
                           std::map<std::string, EntryState>& served) {
    return ServeInputs{
        *node_, permissions_, pair.far->send, pair.far->recv, local, served, "id-here", "here", {}};
  }

  // Names of files in the serving folder closed after reading since the last call, without
  // waiting.
  std::set<std::string> read_closes(int watch) {
    std::set<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      ssize_t got = ::read(watch, buffer, sizeof buffer);
      if (got <= 0) return names;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->len > 0) names.insert(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

  base::ManualClock clock_{10'000};
  std::unique_ptr<NodeCtx> node_;
  FolderPermissions permissions_;  // shares every folder
  fs::path pulling_;
};

std::string small_name(int i) { return "f" + std::to_string(100 + i) + ".txt"; }

// Small files behind a large one are read ahead while the large one's answer waits on the
// stream. A file changed or deleted after it was read is answered with what was read, which is
// the content its header promises; one changed before it was read fails its digest on the other
// side (that path only); a path through a symbolic link and an unknown path are answered as
// missing; and the server reads nothing after the message that ends the phase.
TEST_F(ServePhaseTest, AnswersInOrderWhatItReadAhead) {
  std::string big(12u << 20, 'b');  // more than the stream's window
  write(serving() / "big.bin", big);
  constexpr int kSmall = 20;
  for (int i = 0; i < kSmall; ++i) write(serving() / small_name(i), "content " + small_name(i));
  write(root() / "outside" / "secret.txt", "not to be served");
  fs::create_directory_symlink(root() / "outside", serving() / "link");

  std::optional<SyncState> local;
  run_coroutine([&]() -> asio::awaitable<void> {
    auto loaded = co_await node_->reconcile_and_load_state();
    CO_ASSERT_OK(loaded);
    local = std::move(*loaded);
  });
  ASSERT_TRUE(local->entries.contains(small_name(0)));
  local->entries["link/secret.txt"] = local->entries.at(small_name(0));
  const std::string edited_before = small_name(2), edited_after = small_name(5),
                    deleted_after = small_name(6);
  write(serving() / edited_before, "edited after the scan, before its read");

  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, serving().c_str(), IN_CLOSE_NOWRITE), 0);

  std::vector<std::string> asked = {"big.bin"};
  for (int i = 0; i < kSmall; ++i) asked.push_back(small_name(i));
  asked.push_back("link/secret.txt");
  asked.push_back("missing.txt");

  struct Answer {
    base::Result<std::optional<EntryPresent>> received = std::optional<EntryPresent>();
    StreamAfterFailure after = StreamAfterFailure::broken;
  };
  std::vector<Answer> answers(asked.size());
  std::map<std::string, EntryState> served;
  std::optional<base::Result<ControlMsg>> after_phase;
  bool read_ahead_seen = false;
  run_coroutine([&]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pair = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pair);
    ServeInputs serve = serve_inputs(*pair, *local, served);
    auto pull = [&]() -> asio::awaitable<base::Result<void>> {
      std::string requests;
      for (const auto& path : asked) append_control(requests, control::RequestFile{path});
      append_control(requests, control::PhaseDone{});
      append_control(requests, control::RequestFile{"after the phase"});
      auto sent = co_await write_frames(pair->near->send, requests);
      if (!sent) co_return sent;
      // Waits (polling against a deadline) until the two files were read ahead.
      std::set<std::string> closed;
      asio::steady_timer tick(co_await asio::this_coro::executor);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!(closed.contains(edited_after) && closed.contains(deleted_after)) &&
             std::chrono::steady_clock::now() < deadline) {
        closed.merge(read_closes(watch));
        tick.expires_after(std::chrono::milliseconds(1));
        co_await tick.async_wait(asio::use_awaitable);
      }
      read_ahead_seen = closed.contains(edited_after) && closed.contains(deleted_after);
      write(serving() / edited_after, "edited after its read");
      fs::remove(serving() / deleted_after);
      for (std::size_t i = 0; i < asked.size(); ++i) {
        answers[i].received = co_await recv_file_stream(pair->near->recv, pulling_, asked[i],
                                                        "there", nullptr, {}, &answers[i].after);
      }
      co_return base::ok();
    };
    auto [served_ok, pulled] = co_await (serve_pull_phase(serve) && pull());
    CO_ASSERT_OK(served_ok);
    CO_ASSERT_OK(pulled);
    after_phase = co_await recv_control(pair->far->recv);
  });
  ::close(watch);

  EXPECT_TRUE(read_ahead_seen);
  ASSERT_TRUE(answers[0].received && *answers[0].received) << answers[0].received.error();
  EXPECT_EQ(*base::read_file(pulling_ / "big.bin"), big);
  for (int i = 0; i < kSmall; ++i) {
    const std::string name = small_name(i);
    const Answer& answer = answers[1 + i];
    SCOPED_TRACE(name);
    if (name == edited_before) {
      // Changed since the scan: not sent until a later scan has it, and no failure.
      ASSERT_TRUE(answer.received) << answer.received.error();
      EXPECT_FALSE(answer.received->has_value());
      EXPECT_FALSE(fs::exists(pulling_ / name));
      continue;
    }
    ASSERT_TRUE(answer.received) << answer.received.error();
    ASSERT_TRUE(answer.received->has_value());
    EXPECT_EQ((*answer.received)->sha256, std::get<EntryPresent>(local->entries.at(name)).sha256);
    EXPECT_EQ(*base::read_file(pulling_ / name), "content " + name);
  }
  for (std::size_t i = asked.size() - 2; i < asked.size(); ++i) {
    SCOPED_TRACE(asked[i]);
    ASSERT_TRUE(answers[i].received) << answers[i].received.error();
    EXPECT_FALSE(answers[i].received->has_value());  // answered FileNotFound
  }
  EXPECT_FALSE(fs::exists(pulling_ / "link"));
  EXPECT_TRUE(served.contains(small_name(0)));
  EXPECT_FALSE(served.contains("missing.txt"));
  ASSERT_TRUE(after_phase && *after_phase);
  const auto* next = std::get_if<control::RequestFile>(&**after_phase);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->path, "after the phase");
}

// A puller that sends its requests without reading the answers: the server reads only
// `max_waiting_requests` of them ahead of the answers (their small files read ahead with them),
// not every request the stream brings, and once the answers flow again every request is
// answered in order.
TEST_F(ServePhaseTest, ReadsOnlyABoundedNumberOfRequestsAheadOfTheAnswers) {
  write(serving() / "big.bin", std::string(2u << 20, 'b'));  // shown in the progress slot
  constexpr int kSmall = 64;
  constexpr std::size_t kBound = 8;
  for (int i = 0; i < kSmall; ++i) write(serving() / small_name(i), "content " + small_name(i));
  std::optional<SyncState> local;
  run_coroutine([&]() -> asio::awaitable<void> {
    auto loaded = co_await node_->reconcile_and_load_state();
    CO_ASSERT_OK(loaded);
    local = std::move(*loaded);
  });
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, serving().c_str(), IN_CLOSE_NOWRITE), 0);

  std::vector<std::string> asked = {"big.bin"};
  for (int i = 0; i < kSmall; ++i) asked.push_back(small_name(i));
  std::set<std::string> read_while_held;
  std::vector<base::Result<std::optional<EntryPresent>>> answers;
  std::map<std::string, EntryState> served;
  run_coroutine([&]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pair = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pair);
    ServeInputs serve = serve_inputs(*pair, *local, served);
    serve.max_waiting_requests = kBound;
    // The big file's answer waits for the progress slot, held here: no answer goes out.
    TransferProgressSlot slot = node_->progress_slot();
    base::RwLockGuard held = co_await slot->lock.write();
    auto pull = [&]() -> asio::awaitable<base::Result<void>> {
      std::string requests;
      for (const auto& path : asked) append_control(requests, control::RequestFile{path});
      append_control(requests, control::PhaseDone{});
      auto sent = co_await write_frames(pair->near->send, requests);
      if (!sent) co_return sent;
      // The server reads the requests it takes ahead (the big one is being answered): waits,
      // polling against a deadline, until their files were read.
      asio::steady_timer tick(co_await asio::this_coro::executor);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (read_while_held.size() < kBound && std::chrono::steady_clock::now() < deadline) {
        read_while_held.merge(read_closes(watch));
        tick.expires_after(std::chrono::milliseconds(1));
        co_await tick.async_wait(asio::use_awaitable);
      }
      read_while_held.merge(read_closes(watch));
      held.release();
      for (const auto& path : asked) {
        answers.push_back(co_await recv_file_stream(pair->near->recv, pulling_, path, "there",
                                                    nullptr, {}, nullptr));
      }
      co_return base::ok();
    };
    auto [served_ok, pulled] = co_await (serve_pull_phase(serve) && pull());
    CO_ASSERT_OK(served_ok);
    CO_ASSERT_OK(pulled);
  });
  ::close(watch);

  read_while_held.erase("big.bin");
  EXPECT_EQ(read_while_held.size(), kBound);
  ASSERT_EQ(answers.size(), asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(asked[i]);
    ASSERT_TRUE(answers[i]) << answers[i].error();
    ASSERT_TRUE(answers[i]->has_value());
    EXPECT_EQ((*answers[i])->sha256, std::get<EntryPresent>(local->entries.at(asked[i])).sha256);
  }
  EXPECT_EQ(*base::read_file(pulling_ / small_name(kSmall - 1)),
            "content " + small_name(kSmall - 1));
}

}  // namespace
}  // namespace varmello::sync
