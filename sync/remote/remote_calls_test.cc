// The typed calls between two real nodes over loopback QUIC: attachment download, shard runs,
// many calls on one connection, the per-connection stream cap and mesh gossip.

#include <gtest/gtest.h>

#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async.h"
#include "base/with_timeout.h"
#include "crypto/sha256.h"
#include "net/net_test_support.h"
#include "sync/lan/beacon_packet.h"
#include "sync/lan/beacon_receiver.h"
#include "sync/remote/node_test_support.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using net::testing::run_coroutine;
using testing::start_peer;
using testing::TestPeer;

struct Pair {
  TestPeer a;
  TestPeer b;
};

asio::awaitable<base::Result<Pair>> start_pair(RemoteNodeOptions options) {
  auto a = co_await start_peer("alpha", options);
  if (!a) co_return a.error();
  auto b = co_await start_peer("beta", options);
  if (!b) co_return b.error();
  testing::introduce(*a, *b);
  IdentityUpdate update{.sync_key = std::string("same-sync-key")};
  co_await a->node->update_identity(update);
  co_await b->node->update_identity(update);
  co_return Pair{std::move(*a), std::move(*b)};
}

asio::awaitable<base::Result<Pair>> start_pair() {
  RemoteNodeOptions defaults;
  co_return co_await start_pair(defaults);
}

asio::awaitable<void> stop_pair(Pair& pair) {
  co_await testing::stop_peer(pair.a);
  co_await testing::stop_peer(pair.b);
}

// How a holder serves an attachment, to show what the downloader accepts.
// `digest_at_start` gives the digest with the piece at offset 0 only, as this system's chunk
// server does for a file without a stored hash; `digest_changes` gives another one later.
enum class Holder {
  honest,
  stops_early,
  no_digest,
  wrong_digest,
  announces_more,
  digest_at_start,
  digest_changes
};

std::vector<std::uint8_t> attachment_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 42;
  for (auto& byte : bytes) {
    state = state * 1'664'525u + 1'013'904'223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::string sha_of(const std::vector<std::uint8_t>& bytes) {
  return crypto::to_hex(crypto::sha256(crypto::ByteView(bytes.data(), bytes.size())));
}

TalkAttachmentHandler holder_of(std::shared_ptr<const std::vector<std::uint8_t>> content,
                                Holder holder, std::shared_ptr<std::atomic<int>> requests) {
  return [content, holder, requests](
             std::string id, std::uint64_t offset, std::uint32_t max_bytes,
             std::string) -> asio::awaitable<base::Result<TalkAttachmentChunk>> {
    requests->fetch_add(1);
    TalkAttachmentChunk chunk;
    const std::uint64_t size = content->size();
    const std::uint64_t start = std::min<std::uint64_t>(offset, size);
    std::uint64_t end = std::min<std::uint64_t>(start + max_bytes, size);
    if (holder == Holder::stops_early && start >= size / 2) end = start;
    chunk.bytes.assign(content->begin() + start, content->begin() + end);
    chunk.meta =
        TalkAttachmentChunkMeta{.attachment_id = id,
                                .name = "clip.bin",
                                .mime = "application/octet-stream",
                                .sha256 = sha_of(*content),
                                .total_bytes = holder == Holder::announces_more ? size + 10 : size,
                                .offset = start,
                                .eof = end >= size && holder != Holder::announces_more};
    if (holder == Holder::no_digest) chunk.meta.sha256.clear();
    if (holder == Holder::wrong_digest) chunk.meta.sha256 = sha256_hex("something else");
    if (holder == Holder::digest_at_start && start > 0) chunk.meta.sha256.clear();
    if (holder == Holder::digest_changes && start > 0) chunk.meta.sha256 = sha256_hex("later");
    co_return chunk;
  };
}

// Handlers with captures are made in plain functions: g++ 12 loses the captures of lambdas
// made inside a coroutine's co_await expression.
QueueHandler shard_executor(std::shared_ptr<base::Notify> release) {
  return [release](QueueShardExecReq request, std::string,
                   bool) -> asio::awaitable<base::Result<QueueShardExecResp>> {
    if (request.job_type == "hang") co_await release->wait(release->epoch());
    co_return QueueShardExecResp{.ok = request.job_type != "fails",
                                 .worker_node_id = "b",
                                 .worker_name = "beta",
                                 .output_blake3 = "ab",
                                 .summary = request.shard_id,
                                 .pii_redacted_count = 2,
                                 .elapsed_ms = 5,
                                 .executed_via = std::string(kExecutedViaPeer)};
  };
}

// The most handler runs seen at once.
struct Peak {
  std::atomic<int> running{0};
  std::atomic<int> highest{0};
};

TalkHandler counting_talk_handler(std::shared_ptr<Peak> peak, std::chrono::milliseconds hold) {
  return [peak, hold](TalkP2pEnvelope envelope, std::string, bool,
                      CallerProofs) -> asio::awaitable<base::Result<std::string>> {
    const int now = peak->running.fetch_add(1) + 1;
    int seen = peak->highest.load();
    while (now > seen && !peak->highest.compare_exchange_weak(seen, now)) {
    }
    co_await net::testing::pause(hold);
    peak->running.fetch_sub(1);
    co_return "re:" + envelope.room;
  };
}

TEST(RemoteCallsTest, AttachmentOfFiveMebibytesArrivesInPiecesAndIsChecked) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    auto content = std::make_shared<const std::vector<std::uint8_t>>(attachment_bytes(5u << 20));
    // A holder that gives the digest with every piece, and one that gives it with the first.
    for (Holder holder : {Holder::honest, Holder::digest_at_start}) {
      auto requests = std::make_shared<std::atomic<int>>(0);
      TalkAttachmentHandler serving = holder_of(content, holder, requests);
      co_await pair->b.node->set_talk_attachment_handler(std::move(serving));
      auto fetched =
          co_await pair->a.node->fetch_talk_attachment_full(pair->b.id(), "att_1", 256u << 20);
      if (!fetched) {
        ADD_FAILURE() << static_cast<int>(holder) << ": " << fetched.error();
        continue;
      }
      EXPECT_TRUE(fetched->second == *content);
      // The header handed back is the last piece's, with the digest the download was checked by.
      EXPECT_EQ(fetched->first.sha256, sha_of(*content));
      // 5 MiB in pieces of 512 KiB.
      EXPECT_EQ(requests->load(), 10);
      EXPECT_EQ(fetched->first.offset, (5u << 20) - (512u << 10));
    }

    // A size limit below the announced size refuses before any byte is kept.
    auto too_big =
        co_await pair->a.node->fetch_talk_attachment_full(pair->b.id(), "att_1", (5u << 20) - 1);
    CO_ASSERT_TRUE(!too_big);
    EXPECT_EQ(too_big.error().message(),
              "Csatolmány (5242880 bytes) meghaladja a limitet "
              "(5242879 bytes).");
    co_await stop_pair(*pair);
  });
}

TEST(RemoteCallsTest, ShortOrUncheckedAttachmentIsAFailure) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    auto content = std::make_shared<const std::vector<std::uint8_t>>(attachment_bytes(1'300'000));
    const std::vector<std::pair<Holder, std::string>> cases = {
        {Holder::stops_early, "A csatolmány letöltése hiányos (1048576 / 1300000 bytes)."},
        {Holder::announces_more, "A csatolmány letöltése hiányos (1300000 / 1300010 bytes)."},
        {Holder::no_digest, "A csatolmány SHA-256 ellenőrzőösszege hiányzik vagy nem egyezik."},
        {Holder::wrong_digest, "A csatolmány SHA-256 ellenőrzőösszege hiányzik vagy nem egyezik."},
        {Holder::digest_changes,
         "A csatolmány SHA-256 ellenőrzőösszege hiányzik vagy nem egyezik."},
    };
    for (const auto& [holder, text] : cases) {
      auto requests = std::make_shared<std::atomic<int>>(0);
      TalkAttachmentHandler serving = holder_of(content, holder, requests);
      co_await pair->b.node->set_talk_attachment_handler(std::move(serving));
      auto fetched =
          co_await pair->a.node->fetch_talk_attachment_full(pair->b.id(), "att_2", 256u << 20);
      CO_ASSERT_TRUE(!fetched);
      EXPECT_EQ(fetched.error().message(), text) << static_cast<int>(holder);
    }
    // An empty attachment with its digest is a complete download.
    auto empty = std::make_shared<const std::vector<std::uint8_t>>();
    auto requests = std::make_shared<std::atomic<int>>(0);
    TalkAttachmentHandler serving = holder_of(empty, Holder::honest, requests);
    co_await pair->b.node->set_talk_attachment_handler(std::move(serving));
    auto fetched = co_await pair->a.node->fetch_talk_attachment_full(pair->b.id(), "att_3", 10);
    CO_ASSERT_OK(fetched);
    EXPECT_TRUE(fetched->second.empty());
    EXPECT_EQ(requests->load(), 1);
    co_await stop_pair(*pair);
  });
}

TEST(RemoteCallsTest, ShardCallUnderTheCallersSixSecondBound) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    auto release = std::make_shared<base::Notify>();
    QueueHandler executor = shard_executor(release);
    co_await pair->b.node->set_queue_handler(std::move(executor));
    RemoteP2pNode& a = *pair->a.node;
    QueueShardExecReq quick{.job_id = "j", .shard_id = "s1", .job_type = "t"};
    auto ran = co_await a.execute_remote_queue_shard(pair->b.id(), quick);
    CO_ASSERT_OK(ran);
    EXPECT_EQ(ran->summary, "s1");
    EXPECT_EQ(ran->pii_redacted_count, 2u);
    // A result that says it failed is still the peer's answer.
    QueueShardExecReq failing{.job_id = "j", .shard_id = "s2", .job_type = "fails"};
    auto failed = co_await a.execute_remote_queue_shard(pair->b.id(), failing);
    CO_ASSERT_OK(failed);
    EXPECT_FALSE(failed->ok);

    // The job queue bounds each remote shard by 6 s and then runs it itself.
    QueueShardExecReq hanging{.job_id = "j", .shard_id = "s3", .job_type = "hang"};
    const auto started = std::chrono::steady_clock::now();
    auto call = a.execute_remote_queue_shard(pair->b.id(), hanging);
    auto bounded = co_await base::with_timeout(std::move(call), 6s);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(bounded.has_value());
    EXPECT_GE(waited, 6s);
    EXPECT_LT(waited, 9s);
    release->notify_all();
    co_await stop_pair(*pair);
  });
}

TEST(RemoteCallsTest, HundredConcurrentCallsShareOneConnection) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    auto peak = std::make_shared<Peak>();
    TalkHandler handler = counting_talk_handler(peak, 20ms);
    co_await pair->b.node->set_talk_handler(std::move(handler));
    RemoteP2pNode& a = *pair->a.node;
    auto first = co_await a.get_connection(pair->b.id());
    CO_ASSERT_OK(first);

    auto executor = co_await testing::plain_executor();
    constexpr int kCalls = 100;
    auto answered = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<base::Notify>();
    for (int i = 0; i < kCalls; ++i) {
      TalkP2pEnvelope envelope{.event_type = "message", .room = std::to_string(i)};
      auto one = [](std::shared_ptr<RemoteP2pNode> node, std::string target, TalkP2pEnvelope env,
                    std::shared_ptr<std::atomic<int>> count,
                    std::shared_ptr<base::Notify> notify) -> asio::awaitable<void> {
        const std::string expected = "re:" + env.room;
        auto reply = co_await node->send_talk_exchange(target, std::move(env));
        if (reply && *reply == expected) count->fetch_add(1);
        notify->notify_all();
      };
      asio::co_spawn(executor, one(pair->a.node, pair->b.id(), std::move(envelope), answered, done),
                     asio::detached);
    }
    for (;;) {
      const auto seen = done->epoch();
      if (answered->load() == kCalls) break;
      co_await done->wait(seen);
    }
    EXPECT_EQ(answered->load(), kCalls);
    // They ran side by side on the one cached connection.
    EXPECT_GT(peak->highest.load(), 10);
    auto after = co_await a.get_connection(pair->b.id());
    CO_ASSERT_OK(after);
    EXPECT_TRUE(*after == *first);
    co_await stop_pair(*pair);
  });
}

TEST(RemoteCallsTest, StreamsPerConnectionAreCapped) {
  run_coroutine([]() -> asio::awaitable<void> {
    RemoteNodeOptions options;
    options.max_streams_per_connection = 4;
    auto pair = co_await start_pair(options);
    CO_ASSERT_OK(pair);
    auto peak = std::make_shared<Peak>();
    TalkHandler handler = counting_talk_handler(peak, 10ms);
    co_await pair->b.node->set_talk_handler(std::move(handler));
    // One connection first, so that the calls below share it instead of each dialling.
    auto connection = co_await pair->a.node->get_connection(pair->b.id());
    CO_ASSERT_OK(connection);
    auto executor = co_await testing::plain_executor();
    auto answered = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<base::Notify>();
    constexpr int kCalls = 24;
    for (int i = 0; i < kCalls; ++i) {
      auto one = [](std::shared_ptr<RemoteP2pNode> node, std::string target,
                    std::shared_ptr<std::atomic<int>> count,
                    std::shared_ptr<base::Notify> notify) -> asio::awaitable<void> {
        TalkP2pEnvelope envelope{.event_type = "message"};
        auto reply = co_await node->send_talk_exchange(target, std::move(envelope));
        if (reply) count->fetch_add(1);
        notify->notify_all();
      };
      asio::co_spawn(executor, one(pair->a.node, pair->b.id(), answered, done), asio::detached);
    }
    for (;;) {
      const auto seen = done->epoch();
      if (answered->load() == kCalls) break;
      co_await done->wait(seen);
    }
    EXPECT_EQ(peak->highest.load(), 4);
    co_await stop_pair(*pair);
  });
}

TEST(RemoteCallsTest, GossipMergesThePeerAndNeverReplacesAuthenticatedAddresses) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    auto c = co_await start_peer("gamma");
    CO_ASSERT_OK(c);
    RemoteP2pNode& a = *pair->a.node;
    RemoteP2pNode& b = *pair->b.node;
    // b knows c from the owner's own list; a claims c sits elsewhere.
    StaticVpnPeer c_entry{.node_id = c->id(),
                          .addrs = {c->node->endpoint_addr()->direct_addresses[0].to_string()},
                          .label = "gamma",
                          .is_hub = false,
                          .added_at_ms = 0};
    auto registered = co_await b.register_static_vpn_peer(c_entry);
    CO_ASSERT_OK(registered);
    const std::vector<MeshPeerRecord> forged = {
        MeshPeerRecord{
            .node_id = c->id(), .label = "fake", .addrs = {"10.9.9.9:9"}, .is_hub = true},
        MeshPeerRecord{.node_id = "not a key", .label = "x", .addrs = {"10.0.0.1:1"}},
    };
    auto c_before = b.address_book().find(c->id());
    CO_ASSERT_TRUE(c_before.has_value());

    RemoteRpcOp op = rpc_op::MeshGossipPeers{.sender_label = "alpha",
                                             .sender_addrs = {"127.0.0.1:4000", "bogus"},
                                             .sender_is_hub = false,
                                             .known_peers = forged};
    auto called = co_await a.call_peer(pair->b.id(), std::move(op));
    CO_ASSERT_OK(called);
    auto c_after = b.address_book().find(c->id());
    CO_ASSERT_TRUE(c_after.has_value());
    EXPECT_EQ(*c_after, *c_before);
    auto c_peer = b.lan_peer_table().find(c->id());
    CO_ASSERT_TRUE(c_peer.has_value());
    EXPECT_EQ(c_peer->device_name, "gamma");
    // What a says of itself over its own connection is taken.
    auto a_entry = b.address_book().find(pair->a.id());
    CO_ASSERT_TRUE(a_entry.has_value());
    CO_ASSERT_TRUE(a_entry->direct_addresses.size() == 1u);
    EXPECT_EQ(a_entry->direct_addresses[0].to_string(), "127.0.0.1:4000");
    auto a_peer = b.lan_peer_table().find(pair->a.id());
    CO_ASSERT_TRUE(a_peer.has_value());
    EXPECT_EQ(a_peer->os, "vpn");

    // gossip_with_peer: b answers with its snapshot and itself as a hub.
    auto answered = co_await a.gossip_with_peer(pair->b.id(), true);
    CO_ASSERT_OK(answered);
    CO_ASSERT_TRUE(!answered->empty());
    EXPECT_EQ(answered->back().node_id, pair->b.id());
    EXPECT_TRUE(answered->back().is_hub);
    auto b_seen = a.lan_peer_table().find(pair->b.id());
    CO_ASSERT_TRUE(b_seen.has_value());
    EXPECT_EQ(b_seen->os, "mesh-hub");
    auto c_seen = a.lan_peer_table().find(c->id());
    CO_ASSERT_TRUE(c_seen.has_value());
    EXPECT_EQ(c_seen->device_name, "gamma");
    // a's own tags of the merged peer's id make it one of this user's machines.
    RemoteIdentityState a_identity = co_await a.identity();
    EXPECT_TRUE(peer_matches_identity(*c_seen, "", a_identity.sync_key_hash));
    co_await testing::stop_peer(*c);
    co_await stop_pair(*pair);
  });
}

// A machine that gossips more peers than the peer table holds fills it up to its bound and no
// further; what the caller says of itself over its own connection is still taken, and a peer
// already in the table keeps being refreshed.
TEST(RemoteCallsTest, GossipOfMorePeersThanTheTableHoldsStopsAtItsBound) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    RemoteP2pNode& a = *pair->a.node;
    RemoteP2pNode& b = *pair->b.node;
    const std::size_t flood = LanPeerTable::kMaxEntries + 300;
    std::vector<MeshPeerRecord> records;
    for (std::size_t i = 0; i < flood; ++i) {
      records.push_back(
          MeshPeerRecord{.node_id = net::SecretKey::generate().public_key().to_string(),
                         .label = "p" + std::to_string(i),
                         .addrs = {"10.1.0.1:" + std::to_string(1000 + i % 60000)}});
    }
    const std::string first = records.front().node_id;
    for (int round = 0; round < 2; ++round) {
      RemoteRpcOp op = rpc_op::MeshGossipPeers{.sender_label = "alpha",
                                               .sender_addrs = {"127.0.0.1:4000"},
                                               .sender_is_hub = false,
                                               .known_peers = records};
      auto called = co_await a.call_peer(pair->b.id(), std::move(op));
      CO_ASSERT_OK(called);
      EXPECT_EQ(b.lan_peer_table().size(), LanPeerTable::kMaxEntries);
    }
    EXPECT_TRUE(b.lan_peer_table().find(pair->a.id()).has_value());
    EXPECT_TRUE(b.lan_peer_table().find(first).has_value());
    EXPECT_FALSE(b.lan_peer_table().find(records.back().node_id).has_value());

    // A record in the table is refreshed by the next gossip, full table or not.
    records.front().label = "renamed";
    RemoteRpcOp op = rpc_op::MeshGossipPeers{.sender_label = "alpha",
                                             .sender_addrs = {"127.0.0.1:4000"},
                                             .sender_is_hub = false,
                                             .known_peers = {records.front()}};
    auto called = co_await a.call_peer(pair->b.id(), std::move(op));
    CO_ASSERT_OK(called);
    auto renamed = b.lan_peer_table().find(first);
    CO_ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(renamed->device_name, "renamed");
    co_await stop_pair(*pair);
  });
}

// `node` hears a beacon of `node_id` from a LAN address, as anyone on the network can send.
BeaconOutcome hear_beacon(RemoteP2pNode& node, const std::string& node_id) {
  LanBeaconPacket beacon{.node_id = node_id,
                         .device_name = "stranger",
                         .os = "linux",
                         .display_count = 1,
                         .endpoint_port = 4000,
                         .lan_ips = {"10.7.7.7"}};
  auto from = net::SocketAddress::parse("10.7.7.7:47839");
  return handle_beacon_datagram(encode_beacon(beacon), *from, node.node_id(), node.lan_peer_table(),
                                node.address_book(), now_unix_ms_remote())
      .outcome;
}

// Whether `node`'s peer table counts `node_id` among the user's own machines.
bool counted_as_own(RemoteP2pNode& node, const std::string& node_id,
                    const RemoteIdentityState& identity) {
  auto record = node.lan_peer_table().find(node_id);
  return record && peer_matches_identity(*record, "", identity.sync_key_hash);
}

// A machine heard only by its beacon, which anyone on the network can send, is not passed on in
// gossip, in either direction: the other machine would merge it as one of the user's own (its
// record carrying that machine's tags), and give it, for one, the share codes it joins by. The
// peers the user entered are still passed on.
TEST(RemoteCallsTest, GossipNeverPassesOnAMachineHeardOnlyByItsBeacon) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    RemoteP2pNode& a = *pair->a.node;
    RemoteP2pNode& b = *pair->b.node;
    const std::string stranger = net::SecretKey::generate().public_key().to_string();
    const std::string entered = net::SecretKey::generate().public_key().to_string();
    EXPECT_EQ(hear_beacon(b, stranger), BeaconOutcome::recorded_with_address);
    StaticVpnPeer entered_peer{.node_id = entered,
                               .addrs = {"10.8.8.8:4000"},
                               .label = "entered",
                               .is_hub = false,
                               .added_at_ms = 0};
    auto registered = co_await b.register_static_vpn_peer(entered_peer);
    CO_ASSERT_OK(registered);
    const RemoteIdentityState a_identity = co_await a.identity();

    // b's answer to a's gossip.
    auto answered = co_await a.gossip_with_peer(pair->b.id(), false);
    CO_ASSERT_OK(answered);
    std::set<std::string> told;
    for (const MeshPeerRecord& record : *answered) told.insert(record.node_id);
    EXPECT_FALSE(told.contains(stranger));
    EXPECT_TRUE(told.contains(entered));
    EXPECT_TRUE(!counted_as_own(a, stranger, a_identity));
    auto entered_at_a = a.lan_peer_table().find(entered);
    CO_ASSERT_TRUE(entered_at_a.has_value());
    EXPECT_TRUE(peer_matches_identity(*entered_at_a, "", a_identity.sync_key_hash));

    // What b offers when it gossips to a.
    auto offered = co_await b.gossip_with_peer(pair->a.id(), false);
    CO_ASSERT_OK(offered);
    EXPECT_TRUE(!counted_as_own(a, stranger, a_identity));
    EXPECT_FALSE(a.address_book().find(stranger).has_value());

    // a itself hearing the stranger keeps it a beacon record: b's answer does not echo it back
    // as a mesh peer.
    EXPECT_EQ(hear_beacon(a, stranger), BeaconOutcome::recorded_with_address);
    auto again = co_await a.gossip_with_peer(pair->b.id(), false);
    CO_ASSERT_OK(again);
    auto heard_at_a = a.lan_peer_table().find(stranger);
    CO_ASSERT_TRUE(heard_at_a.has_value());
    EXPECT_EQ(heard_at_a->transport, kLanTransport);
    EXPECT_TRUE(!counted_as_own(a, stranger, a_identity));
    co_await stop_pair(*pair);
  });
}

// A peer found on the LAN (its address heard from its beacon) that a dial reached there has that
// address proven: a beacon under its id from elsewhere, which anyone on the network can send,
// then replaces neither its address nor its record, and the next dial still reaches it.
TEST(RemoteCallsTest, ABeaconFromElsewhereUnderAReachedPeersIdReplacesNothingOfIt) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto a = co_await start_peer("alpha");
    CO_ASSERT_OK(a);
    auto b = co_await start_peer("beta");
    CO_ASSERT_OK(b);
    IdentityUpdate update{.sync_key = std::string("same-sync-key")};
    co_await a->node->update_identity(update);
    co_await b->node->update_identity(update);
    RemoteP2pNode& node = *a->node;
    const net::EndpointAddress real = *b->node->endpoint_addr();
    node.address_book().upsert(real, AddressTrust::heard);
    node.lan_peer_table().upsert(DiscoveredRemotePeer{.node_id = b->id(),
                                                      .short_id = discovery_short_id(b->id()),
                                                      .device_name = "beta",
                                                      .os = "linux",
                                                      .display_count = 1,
                                                      .transport = std::string(kLanTransport),
                                                      .last_seen_ms = now_unix_ms_remote()});
    RemoteRpcOp ping = rpc_op::Ping{};
    auto reached = co_await node.call_peer(b->id(), std::move(ping));
    CO_ASSERT_OK(reached);

    EXPECT_EQ(hear_beacon(node, b->id()), BeaconOutcome::unproven_source);
    auto address = node.address_book().find(b->id());
    CO_ASSERT_TRUE(address.has_value());
    CO_ASSERT_TRUE(!address->direct_addresses.empty());
    EXPECT_EQ(address->direct_addresses.front(), real.direct_addresses.front());
    auto record = node.lan_peer_table().find(b->id());
    CO_ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->device_name, "beta");

    co_await node.evict_connection(b->id());
    RemoteRpcOp again = rpc_op::Ping{};
    auto redialled = co_await node.call_peer(b->id(), std::move(again));
    CO_ASSERT_OK(redialled);
    co_await testing::stop_peer(*a);
    co_await testing::stop_peer(*b);
  });
}

// A machine registered as another owner's (a partner's host) can be dialled, but its entry
// carries none of this user's tags and gossip never offers it: the other machine would merge it
// as one of the user's own.
TEST(RemoteCallsTest, AnOutsideOwnersMachineIsNeitherOursNorGossiped) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    RemoteP2pNode& a = *pair->a.node;
    RemoteP2pNode& b = *pair->b.node;
    const std::string host = net::SecretKey::generate().public_key().to_string();
    StaticVpnPeer partner{.node_id = host,
                          .addrs = {"10.6.6.6:4000"},
                          .label = "Partner · Acme",
                          .is_hub = false,
                          .added_at_ms = 0};
    auto registered = co_await b.register_static_vpn_peer(partner, PeerOwner::outside);
    CO_ASSERT_OK(registered);
    EXPECT_TRUE(b.address_book().find(host).has_value());
    const RemoteIdentityState b_identity = co_await b.identity();
    EXPECT_FALSE(counted_as_own(b, host, b_identity));
    auto record = b.lan_peer_table().find(host);
    CO_ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->device_name, "Partner · Acme");

    auto answered = co_await a.gossip_with_peer(pair->b.id(), false);
    CO_ASSERT_OK(answered);
    for (const MeshPeerRecord& told : *answered) EXPECT_NE(told.node_id, host);
    EXPECT_FALSE(a.address_book().find(host).has_value());
    const RemoteIdentityState a_identity = co_await a.identity();
    EXPECT_FALSE(counted_as_own(a, host, a_identity));

    // Entered later as one of the user's own mesh peers, it is ours and gossiped again.
    auto entered = co_await b.register_static_vpn_peer(partner);
    CO_ASSERT_OK(entered);
    EXPECT_TRUE(counted_as_own(b, host, b_identity));
    auto again = co_await a.gossip_with_peer(pair->b.id(), false);
    CO_ASSERT_OK(again);
    EXPECT_TRUE(a.address_book().find(host).has_value());
    co_await stop_pair(*pair);
  });
}

}  // namespace
}  // namespace varmello::sync
