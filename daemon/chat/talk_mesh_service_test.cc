// The chat pull loop's life and the sync-now route of a service without peers.

#include "daemon/chat/talk_mesh_service.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/broadcast.h"
#include "base/sandbox_test_support.h"
#include "daemon/chat/chat_events.h"
#include "daemon/core/route_test_support.h"
#include "net/net_test_support.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;

// A service over a temporary folder, fresh for each test. The folder is declared first because the
// harness is built from its path, and it is therefore also removed last.
class TalkMeshServiceTest : public ::testing::Test {
 protected:
  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

// Raised while the loop waits for its first round, the stop flag ends it at once.
TEST_F(TalkMeshServiceTest, ThePullLoopEndsWhenTheStopFlagIsRaised) {
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    StopFlag stop;
    // Shared, because the detached task may still write to it after this body has given up
    // waiting.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    BackgroundLoop loop = talk_mesh_sync_loop();
    EXPECT_EQ(loop.name, "talk_mesh_sync");
    // The lambda captures nothing and takes everything as parameters, which are kept in the
    // coroutine's frame. The copied stop flag still sees the raise below, as copies share one
    // state.
    auto run = [](BackgroundLoop loop, AppState state, StopFlag stop,
                  std::shared_ptr<std::atomic<bool>> ended) -> asio::awaitable<void> {
      co_await loop.run(std::move(state), std::move(stop));
      ended->store(true);
    };
    asio::co_spawn(executor, run(loop, api_.state(), stop, ended), asio::detached);
    stop.raise();
    asio::steady_timer timer(executor);
    // One second is shorter than the loop's first pause of 1.4 s, so an end within it can only
    // come from the flag, not from the timer running out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Waits on a timer instead of sleeping, because the loop needs the same executor to make
    // progress.
    while (!ended->load() && std::chrono::steady_clock::now() < deadline) {
      timer.expires_after(std::chrono::milliseconds(10));
      co_await timer.async_wait(asio::use_awaitable);
    }
    EXPECT_TRUE(ended->load());
  });
}

TEST_F(TalkMeshServiceTest, SyncNowAnswersEveryCountWithoutAMesh) {
  auto answer = api_.post("/api/talk/sync", nlohmann::json::object());
  EXPECT_EQ(answer.status, 200u);
  // Compared as text, so the names and order of the fields are fixed too. Without a mesh the
  // handler sends the default result, in which "ok" is true.
  EXPECT_EQ(answer.body,
            R"({"ok":true,"pulled_channels":0,"pulled_messages":0,"pushed_channels":0,)"
            R"("peers_contacted":0,"sync_dir_active":false,"cloud_synced":false})");
}

// A relayed call frame reaches its room's clients unchanged, and the chat view's "talk:__all__"
// as a "talk_signal" whose payload is the frame.
TEST_F(TalkMeshServiceTest, ARelayedCallFrameIsPublishedOnItsRoomAndAsTalkSignal) {
  // Subscribed before the publish so that neither event is missed. try_recv does not wait, so both
  // must be queued by the time the call returns, the room's frame first.
  auto receiver = api_.state().local_events->subscribe();
  const std::string frame =
      R"({"_from_remote":true,"peer":"Anna:ab12","room":"call:chn_general","type":"presence_join"})";
  publish_remote_talk_signal(api_.state(), frame);
  auto first = receiver.try_recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first.value(), frame);
  auto second = receiver.try_recv();
  ASSERT_TRUE(second.has_value());
  const nlohmann::json event = nlohmann::json::parse(second.value());
  EXPECT_EQ(event["room"], "talk:__all__");
  EXPECT_EQ(event["type"], "talk_signal");
  // The frame is nested as a JSON object, not as a string holding JSON.
  EXPECT_EQ(event["payload"], nlohmann::json::parse(frame));
  EXPECT_EQ(event["incoming"], true);
}

}  // namespace
}  // namespace varmello::daemon
