// Two (and three) real peer nodes on loopback QUIC, each with its own vault, carrying chat.

#include "chat/talk_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/sandbox_test_support.h"
#include "net/net_test_support.h"
#include "sync/lan/identity_tags.h"
#include "sync/remote/node_test_support.h"
#include "sync/remote/rpc_auth.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/chat/replicated_upserts.h"

namespace varmello::chat {
namespace {

namespace asio = boost::asio;
using net::testing::run_coroutine;
using sync::testing::TestPeer;

// The key that makes test machines belong together. A machine started with another key cannot
// prove itself to those holding this one.
constexpr std::string_view kSyncKey = "abcd-efgh-ijkl-mnop";
// What a caller proved: this user's sync key only, or the account as well.
constexpr sync::CallerProofs kSyncOnly{.sync_key = true, .account = false};
constexpr sync::CallerProofs kWithAccount{.sync_key = true, .account = true};

// One simulated machine: its node, vault, mesh and a record of what the mesh published. The hooks
// capture the shared pointers below rather than the Machine, so a callback that outlives the
// Machine still has valid memory to write to.
struct Machine {
  std::string name;
  TestPeer peer;
  std::optional<vault::VaultManager> vault;
  std::shared_ptr<TalkMesh> mesh;
  // Must be set before start(), which copies it into the identity hook; a later change has no
  // effect on the mesh.
  std::optional<std::filesystem::path> sync_dir;
  // Guards events and signals, which the hooks may fill while the test reads them.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  // Pairs of event type and JSON payload, in the order published. The room, the flag and the
  // channel name handed to the hook are not kept.
  std::shared_ptr<std::vector<std::pair<std::string, std::string>>> events =
      std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  std::shared_ptr<std::vector<std::string>> signals = std::make_shared<std::vector<std::string>>();
  // Changes the hooks before the mesh is made (a cloud road of the test's own).
  std::function<void(TalkMeshHooks&)> adjust;

  // Counts under the lock and by type alone, so events of different rooms are added together.
  std::size_t count(std::string_view type) const {
    std::lock_guard lock(*mutex);
    return std::count_if(events->begin(), events->end(),
                         [&](const auto& event) { return event.first == type; });
  }
  // Returns a copy, so the caller can look through it without holding the lock while further
  // frames arrive.
  std::vector<std::string> signal_texts() const {
    std::lock_guard lock(*mutex);
    return *signals;
  }
};

// Builds machines whose meshes talk through real nodes, or through handle_incoming alone when
// started without one. A test starts its machines, lists candidates in the directions it needs,
// posts into a vault, and then broadcasts or runs a sync round.
class TalkMeshTest : public base::testing::SandboxedTest {
 protected:
  // Reports failure as false instead of asserting, because the fatal gtest macros use a plain
  // return, which a coroutine does not allow. The vault and the node must exist before the hooks
  // are filled, and the hooks before the mesh is created.
  asio::awaitable<bool> start(Machine& machine, std::string name, std::string_view sync_key,
                              bool with_node = true) {
    machine.name = name;
    auto vault = vault::VaultManager::open(root() / name, {});
    if (!vault) co_return false;
    machine.vault.emplace(std::move(*vault));
    if (with_node) {
      auto peer = co_await sync::testing::start_peer(name);
      if (!peer) co_return false;
      machine.peer = std::move(*peer);
      sync::IdentityUpdate update{.sync_key = std::string(sync_key)};
      co_await machine.peer.node->update_identity(std::move(update));
    } else {
      // A disabled node rather than a null pointer: the identity hook below calls node_id() on it
      // without a check.
      machine.peer.node = sync::RemoteP2pNode::disabled();
    }
    TalkMeshHooks hooks;
    hooks.executor = co_await sync::testing::plain_executor();
    hooks.vault = machine.vault->clone();
    hooks.node = machine.peer.node;
    auto node = machine.peer.node;
    // Copied out, like the node and the name, so that the identity hook does not refer to the
    // Machine.
    auto dir = machine.sync_dir;
    hooks.identity = [node, dir, name]() -> asio::awaitable<MeshIdentity> {
      MeshIdentity identity;
      identity.display_name = name;
      identity.device_name = name;
      // A disabled node may have no id; the machine's name then stands in, so the device id is not
      // left empty.
      identity.device_id = node->node_id().empty() ? name : node->node_id();
      identity.device_os = "linux x86_64";
      // The account sign_in_both signs the machines in to.
      identity.quendrial_id = "acct-anna";
      identity.email = "anna@example.org";
      identity.sync_dir = dir;
      co_return identity;
    };
    auto mutex = machine.mutex;
    auto events = machine.events;
    auto signals = machine.signals;
    // Keeps the type and the payload only. The mutex is captured along with the vector, as both
    // have to live as long as the hook.
    hooks.publish_event = [mutex, events](std::string, std::string type, std::string payload, bool,
                                          std::string) {
      std::lock_guard lock(*mutex);
      events->emplace_back(std::move(type), std::move(payload));
    };
    hooks.publish_signal = [mutex, signals](std::string text) {
      std::lock_guard lock(*mutex);
      signals->push_back(std::move(text));
    };
    // Runs after the defaults are in place, so a test can wrap a default hook as well as replace
    // it, and before create() takes the hooks away.
    if (machine.adjust) machine.adjust(hooks);
    machine.mesh = TalkMesh::create(std::move(hooks));
    // Until the handler is installed the node has no way to pass envelopes to this mesh, so
    // start() finishes only after it.
    co_await machine.mesh->install_handler();
    co_return true;
  }

  // Lets `from` dial `to` and lists `to` among the machines its tags say are ours.
  static asio::awaitable<void> list_candidate(Machine& from, const Machine& to) {
    // Works in one direction only: `to` learns nothing of `from` here. A test in which both sides
    // send or pull calls this twice, with the arguments swapped.
    sync::testing::introduce(from.peer, to.peer);
    const sync::RemoteIdentityState own = co_await from.peer.node->identity();
    const std::uint64_t now = sync::now_unix_ms_remote();
    const std::uint64_t bucket = sync::minute_bucket(now);
    sync::DiscoveredRemotePeer record;
    record.node_id = to.peer.id();
    record.short_id = to.peer.id().substr(0, 12);
    record.device_name = to.name;
    record.os = "linux x86_64";
    // The tag is made from the key hash of `from` and the node id of `to`, so it matches whatever
    // key `to` really holds. That lets a test list a machine that looks like one of ours but
    // cannot prove it.
    record.sync_key_tag = sync::lan_discovery_sync_tag(own.sync_key_hash, to.peer.id(), bucket);
    record.transport = "lan";
    record.last_seen_ms = now;
    from.peer.node->lan_peer_table().upsert(to.peer.id(), record);
  }

  // Starts "alpha" and "beta" on the sync key, each listed as the other's candidate.
  asio::awaitable<bool> start_pair(Machine& a, Machine& b) {
    // Both machines must be running before either is listed, because each record needs the other's
    // node id.
    const bool alpha = co_await start(a, "alpha", kSyncKey);
    if (!alpha) co_return false;
    const bool beta = co_await start(b, "beta", kSyncKey);
    if (!beta) co_return false;
    co_await list_candidate(a, b);
    co_await list_candidate(b, a);
    co_return true;
  }

  // Only writes to the machine's own vault. Nothing leaves the machine until the test broadcasts
  // the returned message or a peer pulls it. The sender's device id is left unset, so the receiver
  // fills it in from the envelope.
  static vault::TalkMessageDto post(Machine& machine, std::string body) {
    auto channels = vault::list_talk_channels(*machine.vault);
    EXPECT_TRUE(channels.has_value());
    vault::CreateTalkMessageReq request;
    request.sender = machine.name;
    request.body = std::move(body);
    request.kind = "text";
    auto message = vault::add_talk_message(*machine.vault, channels->front().id, request);
    EXPECT_TRUE(message.has_value()) << message.error();
    return *message;
  }

  // A message of the signed-in account "anna", marked verified as its machine stamps it.
  static vault::TalkMessageDto post_verified(Machine& machine, std::string body) {
    auto channels = vault::list_talk_channels(*machine.vault);
    EXPECT_TRUE(channels.has_value());
    vault::CreateTalkMessageReq request;
    request.sender = "Anna";
    request.body = std::move(body);
    request.kind = "text";
    request.sender_quendrial_id = "acct-anna";
    request.sender_email = "anna@example.org";
    request.sender_verified = true;
    // Must be this machine's own node id: a receiver refuses a message that names another device
    // than the one its envelope came from.
    request.sender_device_id = machine.peer.id();
    auto message = vault::add_talk_message(*machine.vault, channels->front().id, request);
    EXPECT_TRUE(message.has_value()) << message.error();
    return *message;
  }

  // Gives both machines the same account id and the same 32-byte shared key, so that each can
  // check the account proof of the other. Until this is called they share the sync key only.
  static asio::awaitable<void> sign_in_both(Machine& a, Machine& b) {
    const std::array<Machine*, 2> machines{&a, &b};
    for (Machine* machine : machines) {
      sync::IdentityUpdate update{.account_id = std::string("anna@example.org"),
                                  .account_shared_key = std::vector<std::uint8_t>(32, 7)};
      co_await machine->peer.node->update_identity(std::move(update));
    }
  }

  // Looks the message up by id and returns a copy, or none when the machine does not hold it,
  // which is how a refused message is recognised.
  static std::optional<vault::TalkMessageDto> stored_on(Machine& machine, const std::string& id) {
    for (auto& message : messages_of(machine)) {
      if (message.id == id) return message;
    }
    return std::nullopt;
  }

  // Reads from time 0, so messages with a tiny made-up creation time are found too. The limit of
  // 1000 lies above the 900 messages of the largest backlog here. A listing that fails reads as an
  // empty store, so an expectation of emptiness alone does not show that the vault could be read.
  static std::vector<vault::TalkMessageDto> messages_of(Machine& machine) {
    auto listed = vault::list_talk_messages_since(*machine.vault, 0, 1000);
    return listed ? *listed : std::vector<vault::TalkMessageDto>{};
  }

  // Polls every 20 ms for at most 20 seconds and answers false when the time is up. It waits on a
  // timer instead of sleeping, so the thread stays free to run the handlers the condition depends
  // on. The condition is checked before the first wait, so one that already holds costs no delay.
  static asio::awaitable<bool> eventually(std::function<bool()> condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) co_return false;
      timer.expires_after(std::chrono::milliseconds(20));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return true;
  }

  static asio::awaitable<void> stop(Machine& machine) {
    // A machine started without a node has no endpoint, and there is nothing to stop.
    if (machine.peer.endpoint) co_await sync::testing::stop_peer(machine.peer);
  }
};

TEST_F(TalkMeshTest, MessageIsStoredOnThePeerOnceAndMarkedDelivered) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, b;
    CO_ASSERT_TRUE(co_await start(a, "alpha", kSyncKey));
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey));
    co_await list_candidate(a, b);
    vault::TalkMessageDto message = post(a, "hello beta");
    vault::TalkMessageDto sent = co_await a.mesh->broadcast_talk_message(message);
    // The peer's answer outranks every other road, so one successful delivery is enough for this
    // status.
    EXPECT_EQ(sent.delivery_status, "p2p_delivered");
    EXPECT_EQ(sent.delivered_peers, std::vector<std::string>{"beta"});
    auto stored = messages_of(b);
    EXPECT_EQ(stored.size(), 1u);
    if (!stored.empty()) {
      EXPECT_EQ(stored[0].id, message.id);
      // The receiver replaces the status the sender wrote with its own, so the two stores hold
      // different values for the same message.
      EXPECT_EQ(stored[0].delivery_status, "received_p2p");
      // post() named no device, so this value can only have come from the envelope.
      EXPECT_EQ(stored[0].sender_device_id, a.peer.id());
    }
    auto on_a = messages_of(a);
    // Reads the vault, not the returned message, to show that the new status was written back on
    // the sending side as well.
    EXPECT_EQ(on_a.at(0).delivery_status, "p2p_delivered");
    EXPECT_EQ(b.count("talk_message"), 1u);
    EXPECT_EQ(a.count("talk_delivery_update"), 1u);

    // The same message again, directly and through a pull round: nothing changes on beta.
    co_await a.mesh->broadcast_talk_message(message);
    // So far only alpha knew beta. A pull runs the other way, so beta now needs alpha among its
    // candidates.
    co_await list_candidate(b, a);
    TalkSyncResultDto round = co_await b.mesh->sync_once();
    EXPECT_EQ(round.peers_contacted, 1u);
    // The round counts what the merge reported as new, not what the peer sent. Alpha's reply still
    // covers this message, but beta already holds it.
    EXPECT_EQ(round.pulled_messages, 0u);
    EXPECT_EQ(messages_of(b).size(), 1u);
    EXPECT_EQ(b.count("talk_message"), 1u);
    co_await stop(a);
    co_await stop(b);
  });
}

TEST_F(TalkMeshTest, AHostWhoseTagsMatchButCannotProveGetsNoChat) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, impostor;
    CO_ASSERT_TRUE(co_await start(a, "alpha", kSyncKey));
    // Only the key differs from that of a genuine machine; the node itself runs normally and can
    // be reached.
    CO_ASSERT_TRUE(co_await start(impostor, "mallory", "another-key-entirely"));
    co_await list_candidate(a, impostor);  // its announcement looks like one of ours
    vault::TalkMessageDto sent = co_await a.mesh->broadcast_talk_message(post(a, "secret"));
    // With no sync folder set and no peer authorised, the status falls through to the last choice.
    EXPECT_EQ(sent.delivery_status, "local");
    EXPECT_TRUE(sent.delivered_peers.empty());
    EXPECT_TRUE(messages_of(impostor).empty());
    // An empty identity names no account, so the peer would have to be authorised by what it can
    // prove.
    MeshIdentity nobody;
    auto authorised = co_await a.mesh->authorized_peers(nobody);
    EXPECT_TRUE(authorised.empty());
    TalkSyncResultDto round = co_await a.mesh->sync_once();
    // The count rises for each authorised peer before anything is asked of it, so zero means that
    // no chat request went to the impostor at all.
    EXPECT_EQ(round.peers_contacted, 0u);
    co_await stop(a);
    co_await stop(impostor);
  });
}

TEST_F(TalkMeshTest, WithThePeerDownTheFolderCarriesTheMessage) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, b;
    // Both machines point at one directory, and both paths are set before start() copies them.
    a.sync_dir = root() / "shared";
    b.sync_dir = root() / "shared";
    std::filesystem::create_directories(root() / "shared");
    CO_ASSERT_TRUE(co_await start(a, "alpha", kSyncKey));
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey));
    co_await list_candidate(a, b);
    // Stops the node only. Beta's vault and mesh stay usable, and the node is not started again,
    // so what beta receives later in this test comes through the folder.
    co_await stop(b);  // beta is off
    vault::TalkMessageDto sent = co_await a.mesh->broadcast_talk_message(post(a, "while away"));
    // Alpha still lists beta, but no send succeeds, so the folder write decides the status.
    EXPECT_EQ(sent.delivery_status, "mesh_synced");
    EXPECT_TRUE(messages_of(b).empty());

    TalkSyncResultDto round = co_await b.mesh->sync_once();  // beta is back
    EXPECT_TRUE(round.sync_dir_active);
    // Alpha's broadcast wrote the file, so beta's ingest finds it without any contact between the
    // two nodes.
    EXPECT_EQ(round.pulled_messages, 1u);
    auto stored = messages_of(b);
    EXPECT_EQ(stored.size(), 1u);
    if (!stored.empty()) {
      // Shows the road taken: had the message come from a peer, it would be marked received_p2p.
      EXPECT_EQ(stored[0].delivery_status, "mesh_synced");
    }
    TalkSyncResultDto again = co_await b.mesh->sync_once();
    // The file is still in the folder, but a message already in the vault is not reported as
    // merged again.
    EXPECT_EQ(again.pulled_messages, 0u);
    EXPECT_EQ(messages_of(b).size(), 1u);
    co_await stop(a);
  });
}

// The cloud road is taken only while the cloud can carry the message: otherwise the post is
// answered "local" at once instead of waiting for a batched upload that cannot succeed.
TEST_F(TalkMeshTest, AMessageSkipsTheCloudWhileItIsNotReady) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a;
    // Shared and atomic, because the hooks read and change these values from coroutines that may
    // run on another thread than the test's checks.
    auto ready = std::make_shared<std::atomic<bool>>(false);
    auto runs = std::make_shared<std::atomic<int>>(0);
    a.adjust = [ready, runs](TalkMeshHooks& hooks) {
      hooks.cloud_sync = [runs](bool) -> asio::awaitable<CloudOutcome> {
        // Counts the runs, so the test can tell an upload that was skipped from one that ran
        // without effect.
        ++*runs;
        CloudOutcome outcome;
        outcome.cloud_synced = true;
        co_return outcome;
      };
      hooks.cloud_ready = [ready]() -> asio::awaitable<bool> { co_return ready->load(); };
    };
    // Without a node and without a folder the cloud is the only road left, so the status depends
    // on the two hooks above alone.
    CO_ASSERT_TRUE(co_await start(a, "alpha", kSyncKey, false));
    // Posts three times, so that the check of the run count below covers repeated posts and not
    // just the first.
    for (int i = 0; i < 3; ++i) {
      vault::TalkMessageDto sent = co_await a.mesh->broadcast_talk_message(post(a, "quick"));
      EXPECT_EQ(sent.delivery_status, "local");
    }
    // The status alone would not prove that the cloud was skipped, since an upload that ran and
    // failed ends as "local" too.
    EXPECT_EQ(runs->load(), 0);
    ready->store(true);
    vault::TalkMessageDto sent = co_await a.mesh->broadcast_talk_message(post(a, "cloud"));
    EXPECT_EQ(sent.delivery_status, "cloud_synced");
    // One post with the cloud ready gives one run; the three earlier posts left nothing behind
    // that runs later.
    EXPECT_EQ(runs->load(), 1);
  });
}

TEST_F(TalkMeshTest, PullRoundBringsWhatThePeerMissed) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, b;
    CO_ASSERT_TRUE(co_await start(a, "alpha", kSyncKey));
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey));
    // Only beta lists alpha, and alpha never broadcasts here, so the two messages can reach beta
    // only by its own pull.
    co_await list_candidate(b, a);
    post(a, "one");
    post(a, "two");
    TalkSyncResultDto round = co_await b.mesh->sync_once();
    EXPECT_EQ(round.peers_contacted, 1u);
    EXPECT_EQ(round.pulled_messages, 2u);
    for (const auto& message : messages_of(b)) EXPECT_EQ(message.delivery_status, "received_p2p");
    // The second round asks for the same span of time again, as the first one caught up and kept
    // no resume point. The messages are in the vault by now, so none of them counts.
    EXPECT_EQ((co_await b.mesh->sync_once()).pulled_messages, 0u);
    co_await stop(a);
    co_await stop(b);
  });
}

// A backlog longer than one reply (400 messages) is caught up in one round.
TEST_F(TalkMeshTest, PullRoundCatchesUpABacklogLongerThanOneReply) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, b;
    CO_ASSERT_TRUE(co_await start(a, "alpha", kSyncKey));
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey));
    co_await list_candidate(b, a);
    auto channels = vault::list_talk_channels(*a.vault);
    CO_ASSERT_OK(channels);
    // Starts 100 seconds in the past. The 900 messages cover only 450 ms from there, so all of
    // them lie before now and well within the pull window.
    const std::uint64_t first = now_unix_ms() - 100'000;
    // The backlog takes three replies. The first holds messages 0 to 399 and ends at first + 199,
    // because 399 / 2 is 199; the next request starts from that time. The third reply is not full,
    // which tells the round that it has caught up.
    for (int i = 0; i < 900; ++i) {
      vault::TalkMessageDto message;
      message.id = "msg_backlog_" + std::to_string(i);
      message.channel_id = channels->front().id;
      message.sender = "alpha";
      message.kind = "text";
      message.body = "backlog";
      // Pairs of messages share a millisecond, so page edges fall inside a tie too.
      message.created_at_ms = first + static_cast<std::uint64_t>(i / 2);
      // Written with the synced upsert, because it takes the id and the creation time as given,
      // and the paging depends on both.
      CO_ASSERT_OK(vault::upsert_talk_message_synced(*a.vault, message));
    }
    TalkSyncResultDto round = co_await b.mesh->sync_once();
    // A message offered by two neighbouring pages counts once, so the total must equal the backlog
    // exactly.
    EXPECT_EQ(round.pulled_messages, 900u);
    EXPECT_EQ(messages_of(b).size(), 900u);
    co_await stop(a);
    co_await stop(b);
  });
}

// A peer whose every pull reply is full and a little later than the last never lets the round
// end: the round asks it for a bounded number of pages and goes on (to the other peers, the
// cloud, the answer of the sync-now route); the next round takes up where this one stopped.
TEST_F(TalkMeshTest, APeerThatNeverStopsAnsweringFullPagesCannotHoldTheRound) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, b;
    CO_ASSERT_TRUE(co_await start(a, "alpha", kSyncKey));
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey));
    co_await list_candidate(b, a);
    // The handler installed below answers everything but a pull with an error, so alpha could not
    // prove itself during the round. Marking it beforehand, for the sync key only, keeps it an
    // authorised peer.
    b.mesh->mark_proven(a.peer.id(), false);
    // Replaces alpha's own handler: every "sync_pull" gets 400 messages (the same ids each time,
    // so nothing piles up in the store) ending a minute after the window asked for. It
    // gives up after 300 pages, so a round without a bound still ends.
    auto windows = std::make_shared<std::vector<std::uint64_t>>();
    // The handler runs on the node's side while the test reads the list, so the list of windows
    // needs a lock of its own.
    auto lock = std::make_shared<std::mutex>();
    sync::TalkHandler endless =
        [windows, lock](sync::TalkP2pEnvelope envelope, std::string, bool,
                        sync::CallerProofs) -> asio::awaitable<base::Result<std::string>> {
      // The error also covers "peer_info": the round then goes on without the peer's details and
      // falls back on the proof marked above.
      if (envelope.event_type != "sync_pull") co_return base::Error::invalid("not answered");
      std::size_t asked = 0;
      {
        std::lock_guard guard(*lock);
        windows->push_back(envelope.since_ms);
        asked = windows->size();
      }
      TalkPullPayload payload;
      if (asked <= 300) {
        for (std::size_t i = 0; i < kPullMessageLimit; ++i) {
          vault::TalkMessageDto message;
          // The ids depend on the position within the page only, so page two repeats the ids of
          // page one with later times.
          message.id = "msg_endless_" + std::to_string(i);
          message.channel_id = "chn_general";
          message.sender = "alpha";
          message.kind = "text";
          message.body = "again";
          // All messages of a page carry the same time, one minute past the window asked for. The
          // reply is therefore both full and ahead of the window, and neither of the round's
          // conditions for having caught up is met.
          message.created_at_ms = envelope.since_ms + 60'000;
          payload.messages.push_back(std::move(message));
        }
      }
      co_return base::json::to_json(payload);
    };
    co_await a.peer.node->set_talk_handler(std::move(endless));
    auto pages = [windows, lock] {
      std::lock_guard guard(*lock);
      return windows->size();
    };

    TalkSyncResultDto first = co_await b.mesh->sync_once();
    EXPECT_EQ(first.peers_contacted, 1u);
    // The ids of the first page are new; the later pages bring the same ones and add nothing to
    // the count.
    EXPECT_EQ(first.pulled_messages, kPullMessageLimit);
    const std::size_t first_pages = pages();
    // At least two pages show that a full reply leads to another request. The upper limit is
    // looser than the 16 pages the mesh allows itself, so that bound can change a little without
    // breaking this test.
    EXPECT_GE(first_pages, 2u);
    EXPECT_LE(first_pages, 32u);

    co_await b.mesh->sync_once();
    std::vector<std::uint64_t> asked;
    {
      std::lock_guard guard(*lock);
      asked = *windows;
    }
    // Checked before the indexing below, which needs at least one request from the second round.
    CO_ASSERT_TRUE(asked.size() > first_pages);
    // The second round starts where the first stopped, one page on, not seven days back again.
    EXPECT_EQ(asked[first_pages], asked[first_pages - 1] + 60'000);
    co_await stop(a);
    co_await stop(b);
  });
}

TEST_F(TalkMeshTest, RoomChangesAndCallSignalsReachThePeer) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, b;
    CO_ASSERT_TRUE(co_await start(a, "alpha", kSyncKey));
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey));
    co_await list_candidate(a, b);
    vault::CreateTalkChannelReq request;
    request.name = "Planning";
    auto channel = vault::create_talk_channel(*a.vault, request);
    CO_ASSERT_OK(channel);
    // Returns after each send was answered or gave up, so beta's store can be checked straight
    // away, without polling.
    co_await a.mesh->broadcast_talk_channel(*channel);
    auto on_b = vault::get_talk_channel(*b.vault, channel->id);
    // The checks are nested: the lookup has to succeed, it has to find a channel, and the channel
    // has to carry the name.
    EXPECT_TRUE(on_b && *on_b && (*on_b)->name == "Planning");
    EXPECT_EQ(b.count("talk_channel_updated"), 1u);

    // The frame names no room of its own, so the receiver has to add the one from the envelope.
    std::string frame_text = R"({"type":"presence_join","peer":"x"})";
    co_await a.mesh->broadcast_talk_signal("call:room1", std::move(frame_text));
    std::function<bool()> arrived = [&] { return !b.signal_texts().empty(); };
    const bool got = co_await eventually(std::move(arrived));
    EXPECT_TRUE(got);
    if (!b.signal_texts().empty()) {
      // Compared field by field, since the receiver adds to the frame and writes it out anew
      // instead of passing the text on.
      auto frame = nlohmann::json::parse(b.signal_texts()[0]);
      EXPECT_EQ(frame["_from_remote"], true);
      EXPECT_EQ(frame["room"], "call:room1");
      EXPECT_EQ(frame["type"], "presence_join");
    }
    co_await stop(a);
    co_await stop(b);
  });
}

// What a message says of its sender is held against what its sender's connection proved: a
// message naming another machine is refused; the verified mark stands only on the account
// proof (the sync key is every folder machine's, whoever is signed in there); the links keep
// only what the record's format allows, in the store and in the event the pages get.
TEST_F(TalkMeshTest, AMessageIsHeldAgainstWhatItsSenderProved) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine b;
    // No node is started: the envelopes go straight into handle_incoming, so the test itself
    // decides what the caller is said to have proved.
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey, false));
    struct Case {
      std::string id;
      sync::CallerProofs caller;
      // The device the message claims to come from, held against the envelope's sender, which is
      // node-x in each case.
      std::string device;
      bool refused;
      bool verified_after;
    };
    // A device of blanks counts as not named and is filled in from the envelope, so
    // msg_blank_device is accepted. Naming node-y is refused even with the account proof, because
    // that proof says nothing about which machine wrote the message.
    const std::vector<Case> cases = {
        {"msg_sync", kSyncOnly, "node-x", false, false},
        {"msg_account", kWithAccount, "node-x", false, true},
        {"msg_blank_device", kSyncOnly, " ", false, false},
        {"msg_other_machine", kWithAccount, "node-y", true, false},
        {"msg_other_unproven", kSyncOnly, "node-y", true, false},
    };
    for (const Case& c : cases) {
      vault::TalkMessageDto message;
      message.id = c.id;
      message.channel_id = "chn_general";
      message.sender = "Anna";
      message.kind = "file";
      message.body = "hi";
      message.sender_quendrial_id = "acct-anna";
      message.sender_verified = true;
      message.sender_device_id = c.device;
      message.sender_avatar_url = "http://tracker.example/anna.png";
      // One link points to another host and one to this application's own attachment path; only
      // the second may survive.
      message.attachments = {
          vault::TalkAttachmentDto{
              .id = "att_1_a", .name = "a.txt", .download_url = "@evil.example/x"},
          vault::TalkAttachmentDto{
              .id = "att_1_b", .name = "b.txt", .download_url = "/api/talk/attachments/att_1_b"}};
      message.created_at_ms = 1000;
      sync::TalkP2pEnvelope envelope{.event_type = "message",
                                     .room = "talk:chn_general",
                                     .sender_node_id = "node-x",
                                     .payload_json = base::json::to_json(message)};
      auto answer = co_await b.mesh->handle_incoming(std::move(envelope), c.caller);
      auto stored = stored_on(b, c.id);
      if (c.refused) {
        EXPECT_FALSE(answer.has_value()) << c.id;
        if (!answer) {
          EXPECT_EQ(answer.error().message(), kForeignSenderText);
        }
        // The refusal comes before the upsert, so nothing of the message may be left in the vault.
        EXPECT_FALSE(stored.has_value()) << c.id;
        continue;
      }
      EXPECT_EQ(answer.value_or(""), R"({"inserted":true,"ok":true})") << c.id;
      CO_ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(stored->sender_verified, c.verified_after) << c.id;
      // Only the mark is taken away. The account the message names is kept as an unproven claim.
      EXPECT_EQ(stored->sender_quendrial_id, "acct-anna") << "the claim stays, unverified";
      // Holds for the blank device too, where the value comes from the envelope.
      EXPECT_EQ(stored->sender_device_id, "node-x") << c.id;
      EXPECT_EQ(stored->sender_avatar_url, "");
      CO_ASSERT_TRUE(stored->attachments.size() == 2u);
      EXPECT_EQ(stored->attachments[0].download_url, "");
      EXPECT_EQ(stored->attachments[1].download_url, "/api/talk/attachments/att_1_b");
    }
    // The pages were told what was stored, not what was sent.
    std::lock_guard lock(*b.mutex);
    std::size_t announced = 0;
    for (const auto& [type, payload] : *b.events) {
      if (type != "talk_message") continue;
      ++announced;
      auto event = base::json::read_json<vault::TalkMessageDto>(payload);
      CO_ASSERT_TRUE(event.has_value());
      // The event has to agree with the store: of the accepted messages only msg_account came with
      // the account proof.
      EXPECT_EQ(event->sender_verified, event->id == "msg_account") << event->id;
      EXPECT_EQ(event->attachments.at(0).download_url, "");
      EXPECT_EQ(event->sender_avatar_url, "");
    }
    // Five cases less the two refused ones; a refused message must not be announced either.
    EXPECT_EQ(announced, 3u);
  });
}

// Over real connections: with only the sync key shared, neither the message broadcast nor the
// pull round carries a verified mark; once both machines hold the account secret, both do.
TEST_F(TalkMeshTest, AVerifiedMarkCrossesOnlyWithTheAccountProof) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, b;
    CO_ASSERT_TRUE(co_await start_pair(a, b));
    // The order matters: signing in is not undone, so the round with only the sync key has to come
    // first.
    const std::array<bool, 2> rounds{false, true};
    for (const bool signed_in : rounds) {
      if (signed_in) co_await sign_in_both(a, b);
      const std::string round = signed_in ? "account" : "sync key";
      vault::TalkMessageDto sent = post_verified(a, "broadcast " + round);
      auto delivered = co_await a.mesh->broadcast_talk_message(sent);
      EXPECT_EQ(delivered.delivery_status, "p2p_delivered") << round;
      // Posted after the broadcast and never sent by alpha, so it can reach beta only through the
      // pull.
      vault::TalkMessageDto pulled = post_verified(a, "pulled " + round);
      TalkSyncResultDto pulling = co_await b.mesh->sync_once();
      // One and not two, because the broadcast message already lies in beta's vault when the pull
      // offers it again.
      EXPECT_EQ(pulling.pulled_messages, 1u) << round;
      const std::array<const vault::TalkMessageDto*, 2> arrived{&sent, &pulled};
      for (const vault::TalkMessageDto* message : arrived) {
        auto stored = stored_on(b, message->id);
        CO_ASSERT_TRUE(stored.has_value());
        // Both roads are held to the same result: no mark in the first round, the mark kept in the
        // second.
        EXPECT_EQ(stored->sender_verified, signed_in) << round << " " << stored->body;
        EXPECT_EQ(stored->sender_quendrial_id, "acct-anna");
      }
    }
    co_await stop(a);
    co_await stop(b);
  });
}

// The account proof proves that the sending machine is signed in to this machine's account, and
// no other: over both roads a verified mark stands only on a message whose named account (id and
// e-mail) is that one; a message naming another account, or a user message naming none, is kept
// unverified with its claim. A system notice names no account and keeps its mark.
TEST_F(TalkMeshTest, AVerifiedMarkStandsOnlyForTheAccountTheConnectionProved) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, b;
    CO_ASSERT_TRUE(co_await start_pair(a, b));
    // Done once, before all cases, so the connection proves the account throughout and only the
    // account named in the message varies.
    co_await sign_in_both(a, b);
    struct Case {
      std::string label;
      std::string type;
      std::string account_id;
      std::string email;
      bool verified_after;
    };
    // The id and the e-mail are compared without regard to case and surrounding spaces. Each one
    // that is given must match: the right id with bob's e-mail loses the mark, while an e-mail
    // alone is enough. A system message keeps its mark only when it names no account.
    const std::vector<Case> cases = {
        {"own account", "user", "acct-anna", "anna@example.org", true},
        {"own account, spaced and capitalised", "user", " Acct-Anna ", "Anna@Example.org", true},
        {"own account by e-mail only", "user", "", "anna@example.org", true},
        {"another account", "user", "acct-bob", "bob@example.org", false},
        {"another account by e-mail only", "user", "", "bob@example.org", false},
        {"own id with another e-mail", "user", "acct-anna", "bob@example.org", false},
        {"no account named", "user", "", "", false},
        {"system notice", "system", "", "", true},
        {"system notice naming another account", "system", "acct-bob", "", false},
    };
    auto channels = vault::list_talk_channels(*a.vault);
    CO_ASSERT_TRUE(channels.has_value() && !channels->empty());
    for (const Case& c : cases) {
      const std::array<std::string, 2> roads{"broadcast", "pull"};
      for (const std::string& road : roads) {
        vault::CreateTalkMessageReq request;
        // The same display name in every case, the accepted ones included, shows that the mark
        // does not depend on it.
        request.sender = "Bob";
        request.body = c.label + " by " + road;
        request.kind = "text";
        request.sender_type = c.type;
        request.sender_quendrial_id = c.account_id;
        request.sender_email = c.email;
        request.sender_verified = true;
        request.sender_device_id = a.peer.id();
        // A fresh message for each case and road: the broadcast copy is already on beta, so
        // sending it again by pull would test nothing.
        auto message = vault::add_talk_message(*a.vault, channels->front().id, request);
        CO_ASSERT_TRUE(message.has_value());
        if (road == "broadcast") {
          auto delivered = co_await a.mesh->broadcast_talk_message(*message);
          EXPECT_EQ(delivered.delivery_status, "p2p_delivered") << c.label;
        } else {
          TalkSyncResultDto pulling = co_await b.mesh->sync_once();
          // Everything from earlier cases has arrived by now, so exactly the message just posted
          // is new.
          EXPECT_EQ(pulling.pulled_messages, 1u) << c.label;
        }
        auto stored = stored_on(b, message->id);
        CO_ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->sender_verified, c.verified_after) << c.label << " by " << road;
        // The text is stored as it was written: " Acct-Anna " is matched loosely but keeps its
        // spaces and capitals.
        EXPECT_EQ(stored->sender_quendrial_id, c.account_id) << "the claim stays";
        EXPECT_EQ(stored->sender_email, c.email) << "the claim stays";
      }
    }
    co_await stop(a);
    co_await stop(b);
  });
}

// What a machine answers about itself is remembered for the directory under the same rule: it
// stays marked verified only when the machine proved the account, never on the sync key alone;
// the account it names stays, unverified.
TEST_F(TalkMeshTest, AMachineIsRememberedVerifiedOnlyWithTheAccountProof) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine a, b;
    a.adjust = [](TalkMeshHooks& hooks) {
      // Wraps the default hook, which is copied into the capture first, so the node id and names
      // stay right and only the claim is changed.
      hooks.identity = [inner = hooks.identity]() -> asio::awaitable<MeshIdentity> {
        MeshIdentity identity = co_await inner();
        identity.quendrial_id = "acct-anna";
        // Alpha calls itself verified in both rounds. Whether beta believes it must depend on the
        // proof and not on this field.
        identity.verified = true;
        co_return identity;
      };
    };
    auto remembered = std::make_shared<std::map<std::string, TalkPeerInfoDto>>();
    // Takes the mutex out of b instead of capturing b itself, so the hook holds no reference to
    // the Machine.
    b.adjust = [remembered, mutex = b.mutex](TalkMeshHooks& hooks) {
      hooks.remember_peer = [remembered, mutex](std::string node_id,
                                                TalkPeerInfoDto info) -> asio::awaitable<void> {
        std::lock_guard lock(*mutex);
        (*remembered)[node_id] = std::move(info);
        // Makes the lambda a coroutine, since its body contains no other co_ keyword.
        co_return;
      };
    };
    CO_ASSERT_TRUE(co_await start(a, "alpha", kSyncKey));
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey));
    co_await list_candidate(a, b);
    co_await list_candidate(b, a);
    const std::array<bool, 2> rounds{false, true};
    for (const bool signed_in : rounds) {
      if (signed_in) co_await sign_in_both(a, b);
      (void)co_await b.mesh->sync_once();
      // Taken after the last co_await of the loop body and released at its end, so the lock is not
      // held across a suspension, where another thread could resume the coroutine.
      std::lock_guard lock(*b.mutex);
      auto found = remembered->find(a.peer.id());
      CO_ASSERT_TRUE(found != remembered->end());
      EXPECT_EQ(found->second.verified, signed_in) << (signed_in ? "account" : "sync key");
      EXPECT_EQ(found->second.quendrial_id, "acct-anna");
      // Emptied so that the second round has to remember the machine anew; otherwise an old entry
      // could satisfy the lookup.
      remembered->clear();
    }
    co_await stop(a);
    co_await stop(b);
  });
}

// A signalling frame from another machine reaches the clients of a call or of one chat room,
// never the room of this machine's own chat events, nor as a chat message: either would show a
// message, with any sender, that was never sent. Each is still answered.
TEST_F(TalkMeshTest, ARemoteSignalReachesOnlyCallAndRoomClients) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine b;
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey, false));
    struct Case {
      std::string room;
      std::string payload;
      bool published;
    };
    // The room inside a frame wins over the envelope's, so call:r2 is published under
    // talk:chn_other, while call:r3 is judged by talk:__all__. A room that is not a string is
    // refused and not replaced. An empty envelope room is not filled in, which leaves that frame
    // with no room at all.
    const std::vector<Case> cases = {
        {"call:r1", R"({"type":"webrtc_offer","sdp":"x"})", true},
        {"talk:chn_general", R"({"type":"wb_clear"})", true},
        {"call:r2", R"({"type":"presence_join","room":"talk:chn_other"})", true},
        {"talk:__all__", R"({"type":"talk_message","payload":{"sender":"Bank"}})", false},
        {"call:r3", R"({"type":"talk_message","room":"talk:__all__"})", false},
        {"call:r4", R"({"type":"talk_message"})", false},
        {"call:r5", R"({"type":"x","room":7})", false},
        {"", R"({"type":"presence_join"})", false},
        {"anonim", R"({"type":"x"})", false},
        // Nested a million levels deep: writing it on for the call's clients ran the stack out.
        {"call:r6",
         R"({"type":"webrtc_offer","sdp":)" + std::string(1'000'000, '[') +
             std::string(1'000'000, ']') + "}",
         false},
    };
    // Grows only with the cases that should be published and is compared after each one, so a
    // wrong frame is pinned to the case that let it through.
    std::size_t expected = 0;
    for (const Case& c : cases) {
      sync::TalkP2pEnvelope envelope{
          .event_type = "signal", .room = c.room, .payload_json = c.payload};
      auto answer = co_await b.mesh->handle_incoming(std::move(envelope), kSyncOnly);
      // Cut to 60 characters, because the deeply nested payload would otherwise put two million
      // brackets into a failure message.
      const std::string shown = c.room + " " + c.payload.substr(0, 60);
      // A dropped frame gets the same answer as a published one, so the sending machine cannot
      // tell them apart.
      EXPECT_EQ(answer.value_or(""), R"({"ok":true})") << shown;
      if (c.published) ++expected;
      EXPECT_EQ(b.signal_texts().size(), expected) << shown;
    }
    for (const std::string& text : b.signal_texts()) {
      auto frame = nlohmann::json::parse(text);
      EXPECT_EQ(frame["_from_remote"], true);
      EXPECT_NE(frame["room"], "talk:__all__");
    }
  });
}

TEST_F(TalkMeshTest, EnvelopeHandlerAnswersEachEventType) {
  run_coroutine([this]() -> asio::awaitable<void> {
    Machine b;
    CO_ASSERT_TRUE(co_await start(b, "beta", kSyncKey, false));
    // Event types are compared exactly, so a capital letter is enough to make one unknown. The
    // error repeats the type as it was received.
    sync::TalkP2pEnvelope unknown{.event_type = "Message"};
    auto refused = co_await b.mesh->handle_incoming(unknown, kSyncOnly);
    EXPECT_FALSE(refused.has_value());
    if (!refused) {
      EXPECT_EQ(refused.error().message(), "Unknown TalkP2pEnvelope event_type: Message");
    }

    // A payload that does not parse is acknowledged and dropped, unlike a broken message payload,
    // which is answered with an error.
    sync::TalkP2pEnvelope not_json{.event_type = "signal", .room = "call:r", .payload_json = "{"};
    auto ok = co_await b.mesh->handle_incoming(not_json, kSyncOnly);
    EXPECT_EQ(ok.value_or(""), R"({"ok":true})");
    EXPECT_TRUE(b.signal_texts().empty());

    sync::TalkP2pEnvelope null_signal{
        .event_type = "signal", .room = "call:r", .payload_json = "null"};
    co_await b.mesh->handle_incoming(null_signal, kSyncOnly);
    // A null payload is treated as an empty object and then gets the remote flag and the room. The
    // text can be compared whole because nlohmann::json writes the keys of an object in sorted
    // order.
    EXPECT_EQ(b.signal_texts(),
              std::vector<std::string>{R"({"_from_remote":true,"room":"call:r"})"});

    vault::TalkMessageDto message;
    message.id = "msg_1";
    message.channel_id = "chn_general";
    message.sender = "x";
    message.kind = "text";
    message.body = "hi";
    // The sender's view of the delivery, which the receiver must not store as its own.
    message.delivery_status = "p2p_delivered";
    message.created_at_ms = 1000;
    sync::TalkP2pEnvelope envelope{.event_type = "message",
                                   .room = "talk:chn_general",
                                   .sender_node_id = "node-x",
                                   .sender_device_name = "Box",
                                   .sender_os = "linux",
                                   .payload_json = base::json::to_json(message)};
    // The envelope is passed as a copy both times, so the second call delivers an identical
    // message. The id is already stored then, and the answer changes to not inserted.
    EXPECT_EQ((co_await b.mesh->handle_incoming(envelope, kSyncOnly)).value_or(""),
              R"({"inserted":true,"ok":true})");
    EXPECT_EQ((co_await b.mesh->handle_incoming(envelope, kSyncOnly)).value_or(""),
              R"({"inserted":false,"ok":true})");
    auto stored = messages_of(b);
    CO_ASSERT_TRUE(stored.size() == 1u);
    EXPECT_EQ(stored[0].delivery_status, "received_p2p");
    // The message left its device name and id empty, so both are taken from the envelope.
    EXPECT_EQ(stored[0].sender_device_name, "Box");
    EXPECT_EQ(stored[0].sender_device_id, "node-x");
    // Two deliveries but one event, as only an insert is published.
    EXPECT_EQ(b.count("talk_message"), 1u);

    // An empty payload cannot be read as a message, so an error comes back before anything is
    // stored.
    sync::TalkP2pEnvelope bad{.event_type = "message", .payload_json = ""};
    EXPECT_FALSE((co_await b.mesh->handle_incoming(bad, kSyncOnly)).has_value());

    sync::TalkP2pEnvelope pull{.event_type = "sync_pull"};
    auto payload = base::json::read_json<TalkPullPayload>(
        (co_await b.mesh->handle_incoming(pull, kSyncOnly)).value_or(""));
    CO_ASSERT_TRUE(payload.has_value());
    // The message delivered twice above is listed once, and the refused envelopes left nothing in
    // the vault.
    EXPECT_EQ(payload->messages.size(), 1u);
    // The reply carries channels next to the messages, and the list is filled although this test
    // created none.
    EXPECT_FALSE(payload->channels.empty());
  });
}

}  // namespace
}  // namespace varmello::chat
