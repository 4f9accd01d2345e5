// The cloud chat relay between two machines of one account and the loopback cloud stand-in.

#include "daemon/chat/cloud_chat_relay.h"

#include <gtest/gtest.h>

#include <array>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "base/clock.h"
#include "base/json.h"
#include "base/sandbox_test_support.h"
#include "daemon/chat/talk_mesh_service.h"
#include "daemon/core/route_test_support.h"
#include "daemon/profiles/cloud_calls.h"
#include "net/net_test_support.h"
#include "profile/cloud_document.h"
#include "profile/profile_document.h"
#include "testing/cloud_standin.h"
#include "testing/silent_server.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr std::string_view kAccount = "acct-chat";

class CloudChatRelayTest : public ::testing::Test {
 protected:
  CloudChatRelayTest() {
    cloud_.add_account("token-c", std::string(kAccount));
    profiles::set_cloud_access_token_for_testing("token-c");
    for (auto* machine : {&a_, &b_}) {
      EXPECT_EQ(machine->post("/api/profiles/switch", {{"sub", kAccount}}).status, 200u);
      json profile = {{"cloud_endpoint_url", cloud_.profile_url()},
                      {"sync_mask", {{"cloud_sync_enabled", true}}}};
      EXPECT_EQ(machine->put("/api/profile/config", profile).status, 200u);
    }
  }
  ~CloudChatRelayTest() override { profiles::set_cloud_access_token_for_testing(std::nullopt); }

  static std::string post(testing::RouteHarness& machine, std::string body) {
    auto& vault = machine.state().vault;
    auto room = vault::list_talk_channels(vault).value().front().id;
    vault::CreateTalkMessageReq request;
    request.sender = "me";
    request.kind = "text";
    request.body = std::move(body);
    return vault::add_talk_message(vault, room, request).value().id;
  }
  static bool holds(testing::RouteHarness& machine, const std::string& id) {
    auto messages = vault::list_talk_messages_since(machine.state().vault, 0, 1000).value();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const auto& message) { return message.id == id; });
  }

  // The document the cloud holds, opened with `machine`'s keys.
  base::Result<profile::VuradProfileConfig> cloud_copy(testing::RouteHarness& machine) {
    auto stored = cloud_.profile_document(kAccount);
    if (!stored) return base::Error::not_found("the cloud holds no document");
    auto parsed = TRY(profile::parse_profile_document(stored->body));
    return profile::open_profile_from_cloud(machine.state().vault, kAccount, std::move(parsed));
  }

  varmello::testing::CloudStandin cloud_;
  base::testing::TempDir a_dir_;
  base::testing::TempDir b_dir_;
  testing::RouteHarness a_{a_dir_.path()};
  testing::RouteHarness b_{b_dir_.path()};
};

// Both machines upload at the same moment against an empty cloud: the one that loses the race
// is refused by the condition, downloads the winner's copy, merges and uploads again, so both
// messages end up in the cloud and reach the other machine.
TEST_F(CloudChatRelayTest, TwoWritersAtOnceLoseNothing) {
  const std::string from_a = post(a_, "from a");
  const std::string from_b = post(b_, "from b");
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    auto [first, second] = co_await (sync_talk_via_vurad_cloud(a_.state(), true, false) &&
                                     sync_talk_via_vurad_cloud(b_.state(), true, false));
    EXPECT_TRUE(first.cloud_synced);
    EXPECT_TRUE(second.cloud_synced);
    auto pulled_a = co_await sync_talk_via_vurad_cloud(a_.state(), true, true);
    auto pulled_b = co_await sync_talk_via_vurad_cloud(b_.state(), true, true);
    EXPECT_EQ(pulled_a.pulled.messages.size(), 1u);
    EXPECT_EQ(pulled_b.pulled.messages.size(), 1u);
    if (!pulled_a.pulled.messages.empty()) {
      EXPECT_EQ(pulled_a.pulled.messages[0].delivery_status, "cloud_synced");
    }
  });
  EXPECT_TRUE(holds(a_, from_b));
  EXPECT_TRUE(holds(b_, from_a));
  // Every write was conditional: If-Match on the etag read, or If-None-Match on an empty cloud.
  for (const auto& request : cloud_.requests()) {
    if (request.method != "PUT") continue;
    EXPECT_TRUE(request.header("if-match") || request.header("if-none-match"));
  }
  // The cloud holds the chat only sealed.
  auto stored = cloud_.profile_document(kAccount);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body.find("from a"), std::string::npos);
}

// On an empty cloud the relay's first copy is built on the local document: it carries only
// what the sync mask lets leave the machine, not the masked sections nor the snapshot tables
// that the stored document keeps for every module.
TEST_F(CloudChatRelayTest, TheFirstCopyCarriesOnlyWhatTheMaskLetsLeave) {
  json profile = {
      {"cloud_endpoint_url", cloud_.profile_url()},
      {"sync_mask",
       {{"cloud_sync_enabled", true},
        {"general", false},
        {"hotlist", false},
        {"projects", false},
        {"notes", false}}},
      {"sections",
       {{"general", {{"theme", "private-theme"}}},
        {"hotlist", json::array({{{"uri", "local:///home/me/private"}, {"label", "Private"}}})}}}};
  ASSERT_EQ(a_.put("/api/profile/config", profile).status, 200u);
  post(a_, "hello");
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    auto outcome = co_await sync_talk_via_vurad_cloud(a_.state(), true, false);
    EXPECT_TRUE(outcome.cloud_synced);
  });
  auto opened = cloud_copy(a_);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->sections.hotlist.empty());
  EXPECT_EQ(opened->sections.general.theme, "light");
  ASSERT_TRUE(opened->sections.superapp_snapshot);
  const auto& snapshot = *opened->sections.superapp_snapshot;
  EXPECT_FALSE(snapshot.projects);
  EXPECT_FALSE(snapshot.notes);
  EXPECT_FALSE(snapshot.clipboard_items);
  ASSERT_TRUE(snapshot.talk_messages);
  EXPECT_FALSE(snapshot.talk_messages->empty()) << "the relay's own chat goes up";
}

// The chat's pull loop opens the cloud copy every few seconds with the vault's keys: that is not
// the user's use of the vault, and the vault still locks itself after its auto-lock time.
TEST_F(CloudChatRelayTest, TheMeshsCloudRoundsLeaveTheVaultsAutoLockRunning) {
  post(b_, "from b");
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    auto outcome = co_await sync_talk_via_vurad_cloud(b_.state(), true, false);
    EXPECT_TRUE(outcome.cloud_synced);
  });
  base::ManualClock clock(base::unix_ms());
  base::ScopedClockOverride override_clock(clock);
  // Unlocked, locking itself after 15 minutes without the user.
  ASSERT_EQ(a_.post("/api/vault/init", {{"password", "secret-pass"}}).status, 200u);
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    co_await install_talk_mesh(a_.state());
    for (int minute = 1; minute < 15; ++minute) {
      clock.advance(std::chrono::minutes(1));
      auto round = co_await a_.state().talk_mesh->sync_once();
      EXPECT_TRUE(round.cloud_synced) << "minute " << minute;
    }
    // The mesh works on this coroutine's io_context, which is destroyed when run_coroutine
    // returns: it goes first, not with the harness (its strand would outlive its service).
    a_.state().talk_mesh.reset();
  });
  clock.advance(std::chrono::minutes(1));
  EXPECT_FALSE(a_.state().vault.is_unlocked());
}

// The user took chat out of the cloud copy: the relay sends nothing, even when the cloud already
// holds a copy another machine wrote with chat in it, and a new message does not wait for it.
TEST_F(CloudChatRelayTest, NothingIsSentWhileTheMaskLeavesChatOut) {
  post(b_, "from b, chat on");
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    auto outcome = co_await sync_talk_via_vurad_cloud(b_.state(), true, false);
    EXPECT_TRUE(outcome.cloud_synced);
  });
  const std::size_t before = cloud_.requests().size();
  json chat_out = {{"cloud_endpoint_url", cloud_.profile_url()},
                   {"sync_mask", {{"cloud_sync_enabled", true}, {"murrowen", false}}}};
  ASSERT_EQ(a_.put("/api/profile/config", chat_out).status, 200u);
  const std::string kept_here = post(a_, "stays on this machine");
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    const std::array<std::pair<bool, bool>, 2> runs{{{true, false}, {true, true}}};
    for (const auto& [push, pull] : runs) {
      auto outcome = co_await sync_talk_via_vurad_cloud(a_.state(), push, pull);
      EXPECT_FALSE(outcome.cloud_synced);
      EXPECT_TRUE(outcome.pulled.messages.empty());
    }
    auto readiness = co_await is_talk_cloud_sync_ready(a_.state());
    EXPECT_FALSE(readiness.enabled);
    EXPECT_FALSE(readiness.synced);
  });
  EXPECT_EQ(cloud_.requests().size(), before);
  auto opened = cloud_copy(b_);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opened->sections.superapp_snapshot);
  ASSERT_TRUE(opened->sections.superapp_snapshot->talk_messages);
  for (const auto& message : *opened->sections.superapp_snapshot->talk_messages) {
    EXPECT_NE(message.id, kept_here);
  }
}

// A cloud copy that carries its sections in the clear was written by none of the account's
// machines: its chat is not taken, and the relay does not seal it and send it on as the
// account's own (the next profile pull would then apply all of it).
TEST_F(CloudChatRelayTest, ACopyInTheClearIsNeitherTakenNorSentOn) {
  const std::string planted_message = post(b_, "planted");
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    auto outcome = co_await sync_talk_via_vurad_cloud(b_.state(), true, false);
    EXPECT_TRUE(outcome.cloud_synced);
  });
  auto plain = cloud_copy(b_);
  ASSERT_TRUE(plain) << plain.error();
  plain->sections.hotlist.push_back({"local:///planted", "planted"});
  const std::string planted = base::json::to_json(*plain);
  cloud_.set_profile_document(kAccount, planted);

  post(a_, "from a");
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    auto outcome = co_await sync_talk_via_vurad_cloud(a_.state(), true, true);
    EXPECT_FALSE(outcome.cloud_synced);
    EXPECT_TRUE(outcome.pulled.messages.empty());
  });
  EXPECT_FALSE(holds(a_, planted_message));
  EXPECT_EQ(cloud_.profile_document(kAccount)->body, planted);
}

TEST_F(CloudChatRelayTest, NothingIsSentWhileCloudSyncIsOff) {
  json off = {{"cloud_endpoint_url", cloud_.profile_url()},
              {"sync_mask", {{"cloud_sync_enabled", false}}}};
  ASSERT_EQ(a_.put("/api/profile/config", off).status, 200u);
  post(a_, "stays here");
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    auto outcome = co_await sync_talk_via_vurad_cloud(a_.state(), true, true);
    EXPECT_FALSE(outcome.cloud_synced);
  });
  EXPECT_TRUE(cloud_.requests().empty());
}

// A cloud that takes the connection and never answers: the chat round gives its cloud leg its
// 10 seconds and answers then, the request it gave up on ended with it, instead of waiting out
// the cloud client's own time-out (25 s per request).
TEST_F(CloudChatRelayTest, ARoundGivesUpOnACloudThatNeverAnswersWhenItsLegRunsOut) {
  varmello::testing::SilentServer hung;
  json profile = {{"cloud_endpoint_url", hung.url("/v1/profile")},
                  {"sync_mask", {{"cloud_sync_enabled", true}}}};
  ASSERT_EQ(a_.put("/api/profile/config", profile).status, 200u);
  post(a_, "waiting for the cloud");
  // The watchdog: the leg's 10 s, then room for a loaded machine, and below the 25 s of the
  // request the leg waits on.
  net::testing::run_coroutine(
      [&]() -> asio::awaitable<void> {
        co_await install_talk_mesh(a_.state());
        auto round = co_await a_.state().talk_mesh->sync_once();
        EXPECT_FALSE(round.cloud_synced);
        a_.state().talk_mesh.reset();
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(hung.next_connection_closed_within(std::chrono::seconds(5)))
      << "the request the round gave up on still holds its connection";
}

}  // namespace
}  // namespace varmello::daemon
