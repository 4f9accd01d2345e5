// Two real nodes over loopback QUIC: admission, the twelve operations, the handler slots and
// the refusals.

#include "sync/remote/remote_p2p_node.h"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "net/net_test_support.h"
#include "sync/remote/node_test_support.h"
#include "sync/remote/rpc_auth.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using net::testing::run_coroutine;
using testing::start_peer;
using testing::TestPeer;

constexpr std::string_view kSyncKey = "ABCD-EFGH-IJKL-MNOP";
constexpr std::string_view kCode = "1234-5678-9012";

// Two started nodes, `a` able to dial `b`.
struct Pair {
  TestPeer a;
  TestPeer b;
};

asio::awaitable<base::Result<Pair>> start_pair() {
  auto a = co_await start_peer("alpha");
  if (!a) co_return a.error();
  auto b = co_await start_peer("beta");
  if (!b) co_return b.error();
  testing::introduce(*a, *b);
  testing::introduce(*b, *a);
  co_return Pair{std::move(*a), std::move(*b)};
}

asio::awaitable<void> stop_pair(Pair& pair) {
  co_await testing::stop_peer(pair.a);
  co_await testing::stop_peer(pair.b);
}

// Arguments are named before they are awaited: g++ 12 destroys braced temporaries in a
// co_await expression twice.
asio::awaitable<void> share_sync_key(Pair& pair) {
  IdentityUpdate update{.sync_key = std::string(kSyncKey)};
  co_await pair.a.node->update_identity(update);
  co_await pair.b.node->update_identity(update);
}

asio::awaitable<void> set_account(RemoteP2pNode& node, std::string account,
                                  std::vector<std::uint8_t> key) {
  IdentityUpdate update{.account_id = std::move(account), .account_shared_key = std::move(key)};
  co_await node.update_identity(std::move(update));
}

asio::awaitable<base::Result<RpcCallResult>> call(RemoteP2pNode& node, std::string id,
                                                  RemoteRpcOp op, CallOptions options) {
  co_return co_await node.call_peer(std::move(id), std::move(op), std::move(options));
}

// Installs a handler in each of b's four slots; each answers what it was given.
asio::awaitable<void> install_echo_handlers(RemoteP2pNode& node) {
  co_await node.set_talk_handler(
      [](TalkP2pEnvelope envelope, std::string viewer, bool control,
         CallerProofs proofs) -> asio::awaitable<base::Result<std::string>> {
        co_return envelope.event_type + "|" + envelope.sender_node_id + "|" + viewer + "|" +
            (control ? "control" : "view") + "|" + (proofs.sync_key ? "sync" : "") +
            (proofs.account ? "account" : "");
      });
  co_await node.set_talk_attachment_handler(
      [](std::string id, std::uint64_t offset, std::uint32_t max_bytes,
         std::string caller) -> asio::awaitable<base::Result<TalkAttachmentChunk>> {
        TalkAttachmentChunk chunk;
        chunk.meta = TalkAttachmentChunkMeta{.attachment_id = id,
                                             .name = caller,
                                             .mime = "text/plain",
                                             .sha256 = sha256_hex("piece"),
                                             .total_bytes = 5,
                                             .offset = offset,
                                             .eof = true};
        chunk.bytes = {'p', 'i', 'e', 'c', 'e'};
        chunk.meta.name += "|" + std::to_string(max_bytes);
        co_return chunk;
      });
  co_await node.set_queue_handler([](QueueShardExecReq request, std::string,
                                     bool) -> asio::awaitable<base::Result<QueueShardExecResp>> {
    co_return QueueShardExecResp{.ok = true,
                                 .worker_node_id = "w",
                                 .worker_name = "beta",
                                 .output_blake3 = "00",
                                 .summary = request.shard_id,
                                 .executed_via = std::string(kExecutedViaPeer)};
  });
  co_await node.set_monitor_admin_handler(
      [](MonitorAdminUpdateReq request, std::string, bool,
         std::string) -> asio::awaitable<base::Result<std::string>> {
        co_return "monitor:" + request.custom_name.value_or("-");
      });
}

TEST(RemoteNodeTest, SyncKeyCallerReachesEveryOperation) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    co_await share_sync_key(*pair);
    co_await install_echo_handlers(*pair->b.node);
    RemoteP2pNode& a = *pair->a.node;
    const std::string b = pair->b.id();

    struct Case {
      RemoteRpcOp op;
      std::function<void(const RpcCallResult&)> check;
    };
    std::vector<Case> cases;
    cases.push_back({rpc_op::Ping{}, [](const RpcCallResult& r) {
                       EXPECT_EQ(r.response.displays.size(), 2u);
                       EXPECT_EQ(r.response.device_name, "beta");
                       EXPECT_EQ(r.response.os, kRemoteOsText);
                       EXPECT_TRUE(r.response.allow_control);
                     }});
    cases.push_back({rpc_op::ListDisplays{}, [](const RpcCallResult& r) {
                       ASSERT_EQ(r.response.displays.size(), 2u);
                       EXPECT_EQ(r.response.displays[1].x, -1280);
                     }});
    cases.push_back(
        {rpc_op::CaptureDisplay{.display_index = 2, .max_width = 640}, [](const RpcCallResult& r) {
           EXPECT_EQ(r.payload, testing::FakeHost::jpeg_of(2));
           EXPECT_EQ(r.response.displays.size(), 2u);
         }});
    cases.push_back({rpc_op::CaptureAllDisplays{.max_width = 0}, [](const RpcCallResult& r) {
                       ASSERT_EQ(r.response.thumbs.size(), 2u);
                       const auto jpeg = testing::FakeHost::jpeg_of(1);
                       EXPECT_EQ(r.response.thumbs[0].byte_offset, 0u);
                       EXPECT_EQ(r.response.thumbs[0].byte_len, jpeg.size());
                       EXPECT_EQ(r.response.thumbs[1].byte_len, 0u);
                       EXPECT_EQ(r.response.thumbs[1].error, "capture failed");
                       EXPECT_EQ(r.payload, jpeg);
                     }});
    cases.push_back({rpc_op::SendInput{.event = RemoteInputEvent{.action = "click"}},
                     [](const RpcCallResult& r) {
                       ASSERT_TRUE(r.response.input_result);
                       EXPECT_EQ(r.response.input_result->detail, "injected click");
                     }});
    cases.push_back({rpc_op::ClipboardPush{.text = "shared"},
                     [](const RpcCallResult& r) { EXPECT_EQ(r.response.text, "shared"); }});
    cases.push_back({rpc_op::ClipboardPull{},
                     [](const RpcCallResult& r) { EXPECT_EQ(r.response.text, "shared"); }});
    const std::string a_id = a.node_id();
    cases.push_back({rpc_op::TalkExchange{.envelope = TalkP2pEnvelope{.event_type = "message",
                                                                      .sender_node_id = "forged"}},
                     [a_id](const RpcCallResult& r) {
                       // The handler sees the connection's proven sender, not the one written.
                       EXPECT_EQ(r.response.text, "message|" + a_id + "|alpha|control|sync");
                     }});
    cases.push_back({rpc_op::MeshGossipPeers{.sender_label = "alpha"}, [b](const RpcCallResult& r) {
                       ASSERT_FALSE(r.response.mesh_peers.empty());
                       EXPECT_EQ(r.response.mesh_peers.back().node_id, b);
                       EXPECT_TRUE(r.response.mesh_peers.back().is_hub);
                     }});
    cases.push_back(
        {rpc_op::QueueExecuteShard{
             .req = QueueShardExecReq{.job_id = "j", .shard_id = "s1", .job_type = "t"}},
         [](const RpcCallResult& r) {
           ASSERT_TRUE(r.response.queue_result);
           EXPECT_EQ(r.response.queue_result->summary, "s1");
         }});
    cases.push_back(
        {rpc_op::MonitorAdminUpdate{.req = MonitorAdminUpdateReq{.custom_name = "desk"}},
         [](const RpcCallResult& r) { EXPECT_EQ(r.response.text, "monitor:desk"); }});
    cases.push_back(
        {rpc_op::FetchTalkAttachment{.attachment_id = "att", .offset = 3, .max_bytes = 0},
         [a_id](const RpcCallResult& r) {
           ASSERT_TRUE(r.response.attachment_chunk);
           // max_bytes 0 is asked of the chunk server as 4,096.
           EXPECT_EQ(r.response.attachment_chunk->name, a_id + "|4096");
           EXPECT_EQ(r.response.attachment_chunk->offset, 3u);
           EXPECT_EQ(r.payload.size(), 5u);
         }});
    EXPECT_EQ(cases.size(), 12u);
    for (Case& c : cases) {
      // (SCOPED_TRACE cannot span a co_await: the coroutine may resume on another thread.)
      const std::string name(rpc_op_name(c.op));
      auto called = co_await a.call_peer(b, std::move(c.op));
      if (!called) {
        ADD_FAILURE() << name << ": " << called.error();
        continue;
      }
      EXPECT_TRUE(called->response.ok) << name;
      c.check(*called);
    }
    EXPECT_EQ(pair->b.host->inputs.load(), 1);
    co_await stop_pair(*pair);
  });
}

TEST(RemoteNodeTest, EmptySlotsAnswerTheirTexts) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    co_await share_sync_key(*pair);
    const std::vector<std::pair<RemoteRpcOp, std::string_view>> cases = {
        {rpc_op::TalkExchange{.envelope = TalkP2pEnvelope{.event_type = "message"}},
         kTalkSlotEmptyText},
        {rpc_op::QueueExecuteShard{}, kQueueSlotEmptyText},
        {rpc_op::MonitorAdminUpdate{}, kMonitorSlotEmptyText},
        {rpc_op::FetchTalkAttachment{.attachment_id = "x"}, kAttachmentSlotEmptyText},
    };
    for (const auto& [op, text] : cases) {
      auto called = co_await pair->a.node->call_peer(pair->b.id(), op);
      CO_ASSERT_TRUE(!called);
      EXPECT_EQ(called.error().message(), text) << rpc_op_name(op);
    }
    co_await stop_pair(*pair);
  });
}

TEST(RemoteNodeTest, ATargetWrittenInAnotherFormIsProvenToItsOwnId) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    co_await share_sync_key(*pair);
    const std::string b = pair->b.id();
    const std::vector<std::string> forms = {" " + b + "\n",
                                            pair->b.node->endpoint()->node_id().to_base32()};
    for (const std::string& form : forms) {
      RemoteRpcOp op = rpc_op::Ping{};
      auto called = co_await pair->a.node->call_peer(form, std::move(op));
      if (!called) {
        ADD_FAILURE() << form << ": " << called.error();
        continue;
      }
      EXPECT_TRUE(called->response.allow_control) << form;
    }
    // A text that is no node id is reported as it was given.
    RemoteRpcOp op = rpc_op::Ping{};
    auto refused = co_await pair->a.node->call_peer("not-a-node", std::move(op));
    CO_ASSERT_TRUE(!refused);
    EXPECT_NE(refused.error().message().find("not-a-node"), std::string::npos);
    co_await stop_pair(*pair);
  });
}

TEST(RemoteNodeTest, AdmissionByProofAndShareCode) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    RemoteP2pNode& a = *pair->a.node;
    RemoteP2pNode& b = *pair->b.node;
    const std::string b_id = pair->b.id();
    const std::vector<std::uint8_t> shared(32, 7);
    const std::vector<std::uint8_t> other(32, 8);
    const std::uint64_t later = now_unix_ms_remote() + 600'000;

    // Nothing shared: refused with the authentication text.
    RemoteRpcOp op_0 = rpc_op::Ping{};
    CallOptions options_0;
    auto refused = co_await call(a, b_id, std::move(op_0), options_0);
    CO_ASSERT_TRUE(!refused);
    EXPECT_EQ(refused.error().message(), kAuthRefusedText);

    // The same account with another machine's secret proves nothing: the account name alone
    // is not a secret.
    co_await set_account(a, "Anna@Example.org", other);
    co_await set_account(b, " anna@example.org", shared);
    RemoteRpcOp op_1 = rpc_op::Ping{};
    CallOptions options_1;
    auto wrong_secret = co_await call(a, b_id, std::move(op_1), options_1);
    CO_ASSERT_TRUE(!wrong_secret);
    EXPECT_EQ(wrong_secret.error().message(), kAuthRefusedText);
    co_await set_account(a, "Anna@Example.org", shared);
    RemoteRpcOp op_2 = rpc_op::Ping{};
    CallOptions options_2;
    auto by_account = co_await call(a, b_id, std::move(op_2), options_2);
    CO_ASSERT_OK(by_account);
    EXPECT_TRUE(by_account->response.allow_control);
    // An account without the shared secret turns the account proof off.
    const std::vector<std::uint8_t> none;
    co_await set_account(b, "anna@example.org", none);
    RemoteRpcOp op_3 = rpc_op::Ping{};
    CallOptions options_3;
    auto account_off = co_await call(a, b_id, std::move(op_3), options_3);
    CO_ASSERT_TRUE(!account_off);

    // Share codes: a waiting code admits no one but records who asked; an approved one admits
    // with its control right; denied and expired ones refuse.
    co_await b.register_share_grant(std::string(kCode), false, later);
    CallOptions with_code{.share_code = "1234 5678 9012", .viewer_name = "  Viewer  "};
    RemoteRpcOp op_4 = rpc_op::Ping{};
    auto waiting = co_await call(a, b_id, std::move(op_4), with_code);
    CO_ASSERT_TRUE(!waiting);
    EXPECT_EQ(waiting.error().message(), kShareWaitingText);
    auto grants = co_await b.list_share_grants();
    CO_ASSERT_TRUE(grants.size() == 1);
    EXPECT_EQ(grants[0].viewer_name, "Viewer");
    EXPECT_EQ(grants[0].status, kShareStatusWaiting);

    co_await b.update_share_grant("123456789012", true, std::nullopt);
    RemoteRpcOp op_5 = rpc_op::CaptureDisplay{.display_index = 1};
    auto viewing = co_await call(a, b_id, std::move(op_5), with_code);
    CO_ASSERT_OK(viewing);
    EXPECT_FALSE(viewing->response.allow_control);
    EXPECT_EQ(viewing->payload, testing::FakeHost::jpeg_of(1));

    // View-only: looking is served, acting on the machine is refused.
    const std::vector<RemoteRpcOp> acting = {
        rpc_op::SendInput{},         rpc_op::ClipboardPush{.text = "x"}, rpc_op::MeshGossipPeers{},
        rpc_op::QueueExecuteShard{}, rpc_op::MonitorAdminUpdate{},
    };
    for (const RemoteRpcOp& op : acting) {
      auto called = co_await a.call_peer(b_id, op, with_code);
      CO_ASSERT_TRUE(!called);
      EXPECT_EQ(called.error().message(), kViewOnlyText) << rpc_op_name(op);
    }
    // Chat belongs to the user's own machines: a share code reaches neither chat slot, with
    // control or without.
    auto chat_calls = std::make_shared<std::atomic<int>>(0);
    TalkHandler counting_talk = [chat_calls](
                                    TalkP2pEnvelope, std::string, bool,
                                    CallerProofs) -> asio::awaitable<base::Result<std::string>> {
      ++*chat_calls;
      co_return std::string("{}");
    };
    co_await b.set_talk_handler(std::move(counting_talk));
    TalkAttachmentHandler counting_chunks =
        [chat_calls](std::string, std::uint64_t, std::uint32_t,
                     std::string) -> asio::awaitable<base::Result<TalkAttachmentChunk>> {
      ++*chat_calls;
      co_return TalkAttachmentChunk{};
    };
    co_await b.set_talk_attachment_handler(std::move(counting_chunks));
    const std::vector<RemoteRpcOp> chat = {
        rpc_op::TalkExchange{.envelope = TalkP2pEnvelope{.event_type = "message"}},
        rpc_op::FetchTalkAttachment{.attachment_id = "x"},
    };
    for (const RemoteRpcOp& op : chat) {
      auto called = co_await a.call_peer(b_id, op, with_code);
      CO_ASSERT_TRUE(!called);
      EXPECT_EQ(called.error().message(), kAuthRefusedText) << rpc_op_name(op);
    }
    EXPECT_EQ(pair->b.host->inputs.load(), 0);
    RemoteRpcOp op_6 = rpc_op::ClipboardPull{};
    auto pulled = co_await call(a, b_id, std::move(op_6), with_code);
    CO_ASSERT_TRUE(!pulled);
    EXPECT_EQ(pulled.error().message(), kViewOnlyText);

    co_await b.update_share_grant(std::string(kCode), true, true);
    RemoteRpcOp op_7 = rpc_op::SendInput{};
    auto controlling = co_await call(a, b_id, std::move(op_7), with_code);
    CO_ASSERT_OK(controlling);
    EXPECT_TRUE(controlling->response.allow_control);
    for (const RemoteRpcOp& op : chat) {
      auto called = co_await a.call_peer(b_id, op, with_code);
      CO_ASSERT_TRUE(!called);
      EXPECT_EQ(called.error().message(), kAuthRefusedText) << rpc_op_name(op);
    }
    EXPECT_EQ(chat_calls->load(), 0);
    // Nor does it reach what only the user's own machines ask for: the mesh (the caller and the
    // machines it names would be taken for the user's own), the job queue's shards and the
    // monitor's remote administration.
    auto own_calls = std::make_shared<std::atomic<int>>(0);
    // Named first and moved in, as everywhere else: g++ 12 destroys a temporary that holds
    // captures twice when it is an argument of a co_await expression.
    QueueHandler counting_shards = [own_calls](
                                       QueueShardExecReq, std::string,
                                       bool) -> asio::awaitable<base::Result<QueueShardExecResp>> {
      ++*own_calls;
      co_return QueueShardExecResp{};
    };
    co_await b.set_queue_handler(std::move(counting_shards));
    MonitorAdminHandler counting_admin =
        [own_calls](MonitorAdminUpdateReq, std::string, bool,
                    std::string) -> asio::awaitable<base::Result<std::string>> {
      ++*own_calls;
      co_return std::string("applied");
    };
    co_await b.set_monitor_admin_handler(std::move(counting_admin));
    const std::string named = net::SecretKey::generate().public_key().to_string();
    const std::vector<RemoteRpcOp> own_only = {
        rpc_op::MeshGossipPeers{
            .sender_label = "guest",
            .sender_addrs = {"10.0.0.7:4000"},
            .sender_is_hub = true,
            .known_peers = {MeshPeerRecord{.node_id = named, .addrs = {"10.0.0.8:4000"}}}},
        rpc_op::QueueExecuteShard{
            .req = QueueShardExecReq{.job_id = "j", .shard_id = "s", .job_type = "t"}},
        rpc_op::MonitorAdminUpdate{.req = MonitorAdminUpdateReq{.custom_name = "Hijacked"}},
    };
    const std::size_t tabled = b.lan_peer_table().size();
    for (const RemoteRpcOp& op : own_only) {
      auto called = co_await a.call_peer(b_id, op, with_code);
      CO_ASSERT_TRUE(!called);
      EXPECT_EQ(called.error().message(), kAuthRefusedText) << rpc_op_name(op);
    }
    EXPECT_EQ(own_calls->load(), 0);
    EXPECT_FALSE(b.lan_peer_table().find(a.node_id()).has_value());
    EXPECT_FALSE(b.lan_peer_table().find(named).has_value());
    EXPECT_FALSE(b.address_book().find(named).has_value());
    EXPECT_EQ(b.lan_peer_table().size(), tabled);

    const std::vector<std::string> bad_codes = {"1234-5678-901", "1234-5678-90123",
                                                "9999-9999-9999"};
    for (const std::string& code : bad_codes) {
      RemoteRpcOp op_8 = rpc_op::Ping{};
      CallOptions options_8 = CallOptions{.share_code = code};
      auto called = co_await call(a, b_id, std::move(op_8), options_8);
      CO_ASSERT_TRUE(!called);
      EXPECT_EQ(called.error().message(), kAuthRefusedText) << code;
    }
    co_await b.update_share_grant(std::string(kCode), false, std::nullopt);
    RemoteRpcOp op_9 = rpc_op::Ping{};
    auto denied = co_await call(a, b_id, std::move(op_9), with_code);
    CO_ASSERT_TRUE(!denied);
    EXPECT_EQ(denied.error().message(), kAuthRefusedText);
    co_await b.register_share_grant(std::string(kCode), true, now_unix_ms_remote());
    co_await b.update_share_grant(std::string(kCode), true, std::nullopt);
    RemoteRpcOp op_10 = rpc_op::Ping{};
    auto expired = co_await call(a, b_id, std::move(op_10), with_code);
    CO_ASSERT_TRUE(!expired);
    EXPECT_EQ(expired.error().message(), kAuthRefusedText);

    // The sync proof admits with control whatever the code says.
    co_await share_sync_key(*pair);
    RemoteRpcOp op_11 = rpc_op::SendInput{};
    CallOptions options_11 = CallOptions{.share_code = "0000-0000-0000"};
    auto by_sync = co_await call(a, b_id, std::move(op_11), options_11);
    CO_ASSERT_OK(by_sync);
    EXPECT_TRUE(by_sync->response.allow_control);
    co_await stop_pair(*pair);
  });
}

// The chat slot learns which secrets the caller proved: the sync key alone, the account as
// well, or the account alone; an account secret that differs proves only the sync key.
TEST(RemoteNodeTest, TheChatSlotLearnsWhichSecretsTheCallerProved) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    co_await install_echo_handlers(*pair->b.node);
    RemoteP2pNode& a = *pair->a.node;
    RemoteP2pNode& b = *pair->b.node;
    const std::string a_id = a.node_id();
    const std::vector<std::uint8_t> shared(32, 7);
    const std::vector<std::uint8_t> other(32, 8);
    auto exchange = [&]() -> asio::awaitable<std::string> {
      RemoteRpcOp op = rpc_op::TalkExchange{.envelope = TalkP2pEnvelope{.event_type = "peer_info"}};
      auto called = co_await a.call_peer(pair->b.id(), std::move(op));
      co_return called ? called->response.text : "refused: " + called.error().message();
    };
    co_await share_sync_key(*pair);
    EXPECT_EQ(co_await exchange(), "peer_info|" + a_id + "|alpha|control|sync");
    co_await set_account(a, "anna@example.org", other);
    co_await set_account(b, "anna@example.org", shared);
    EXPECT_EQ(co_await exchange(), "peer_info|" + a_id + "|alpha|control|sync");
    co_await set_account(a, "anna@example.org", shared);
    EXPECT_EQ(co_await exchange(), "peer_info|" + a_id + "|alpha|control|syncaccount");
    IdentityUpdate no_key{.sync_key = std::string()};
    co_await b.update_identity(no_key);
    EXPECT_EQ(co_await exchange(), "peer_info|" + a_id + "|alpha|control|account");
    co_await stop_pair(*pair);
  });
}

TEST(RemoteNodeTest, AShareCodeBelongsToTheNodeThatAskedFirst) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    auto third = co_await start_peer("gamma");
    CO_ASSERT_OK(third);
    testing::introduce(*third, pair->b);
    RemoteP2pNode& a = *pair->a.node;
    RemoteP2pNode& b = *pair->b.node;
    RemoteP2pNode& c = *third->node;
    const std::string b_id = pair->b.id();
    co_await b.register_share_grant(std::string(kCode), true, now_unix_ms_remote() + 600'000);

    CallOptions anna{.share_code = std::string(kCode), .viewer_name = "Anna"};
    CallOptions mallory{.share_code = std::string(kCode), .viewer_name = "Mallory"};
    RemoteRpcOp op_0 = rpc_op::Ping{};
    auto asked = co_await call(a, b_id, std::move(op_0), anna);
    CO_ASSERT_TRUE(!asked);
    EXPECT_EQ(asked.error().message(), kShareWaitingText);

    // Another holder of the code can neither rename the viewer the owner sees nor take its place.
    RemoteRpcOp op_1 = rpc_op::Ping{};
    auto other = co_await call(c, b_id, std::move(op_1), mallory);
    CO_ASSERT_TRUE(!other);
    EXPECT_EQ(other.error().message(), kAuthRefusedText);
    auto grants = co_await b.list_share_grants();
    CO_ASSERT_TRUE(grants.size() == 1);
    EXPECT_EQ(grants[0].viewer_name, "Anna");
    EXPECT_EQ(grants[0].viewer_node_id, pair->a.id());

    // The owner's approval admits the node that asked, and only that one.
    co_await b.update_share_grant(std::string(kCode), true, std::nullopt);
    RemoteRpcOp op_2 = rpc_op::SendInput{};
    auto intruder = co_await call(c, b_id, std::move(op_2), mallory);
    CO_ASSERT_TRUE(!intruder);
    EXPECT_EQ(intruder.error().message(), kAuthRefusedText);
    EXPECT_EQ(pair->b.host->inputs.load(), 0);
    RemoteRpcOp op_3 = rpc_op::SendInput{};
    auto admitted = co_await call(a, b_id, std::move(op_3), anna);
    CO_ASSERT_OK(admitted);
    EXPECT_TRUE(admitted->response.allow_control);
    EXPECT_EQ(pair->b.host->inputs.load(), 1);
    grants = co_await b.list_share_grants();
    CO_ASSERT_TRUE(grants.size() == 1);
    EXPECT_EQ(grants[0].viewer_name, "Anna");

    co_await testing::stop_peer(*third);
    co_await stop_pair(*pair);
  });
}

// The clipboard text one of the user's machines pushed here was never on the screen: a guest
// who may only watch does not read it; one the owner lets control (who could paste it) does.
TEST(RemoteNodeTest, OnlyAControllingGuestReadsTheClipboardOwnMachinesPushed) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    auto guest_peer = co_await start_peer("gamma");
    CO_ASSERT_OK(guest_peer);
    testing::introduce(*guest_peer, pair->b);
    RemoteP2pNode& own = *pair->a.node;
    RemoteP2pNode& host = *pair->b.node;
    RemoteP2pNode& guest = *guest_peer->node;
    const std::string host_id = pair->b.id();
    co_await share_sync_key(*pair);
    RemoteRpcOp push = rpc_op::ClipboardPush{.text = "password from the laptop"};
    CallOptions own_options;
    auto pushed = co_await call(own, host_id, std::move(push), own_options);
    CO_ASSERT_OK(pushed);

    co_await host.register_share_grant(std::string(kCode), false, now_unix_ms_remote() + 600'000);
    CallOptions with_code{.share_code = std::string(kCode), .viewer_name = "Guest"};
    RemoteRpcOp ask = rpc_op::Ping{};
    auto waiting = co_await call(guest, host_id, std::move(ask), with_code);
    CO_ASSERT_TRUE(!waiting);
    co_await host.update_share_grant(std::string(kCode), true, std::nullopt);

    struct Case {
      bool control;
      bool reads;
    };
    const std::vector<Case> cases = {{false, false}, {true, true}};
    for (const Case& test : cases) {
      co_await host.update_share_grant(std::string(kCode), true, test.control);
      RemoteRpcOp pull = rpc_op::ClipboardPull{};
      auto pulled = co_await call(guest, host_id, std::move(pull), with_code);
      if (test.reads) {
        CO_ASSERT_OK(pulled);
        EXPECT_EQ(pulled->response.text, "password from the laptop");
      } else {
        CO_ASSERT_TRUE(!pulled);
        EXPECT_EQ(pulled.error().message(), kViewOnlyText);
      }
    }
    RemoteRpcOp own_pull = rpc_op::ClipboardPull{};
    auto by_own = co_await call(own, host_id, std::move(own_pull), own_options);
    CO_ASSERT_OK(by_own);
    EXPECT_EQ(by_own->response.text, "password from the laptop");

    co_await testing::stop_peer(*guest_peer);
    co_await stop_pair(*pair);
  });
}

TEST(RemoteNodeTest, InertNodeAndBadIdsFailBeforeDialling) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto inert = RemoteP2pNode::disabled();
    EXPECT_TRUE(inert->node_id().empty());
    EXPECT_FALSE(inert->endpoint_addr());
    for (const std::string& text : std::vector<std::string>{"", "abc", std::string(64, 'a')}) {
      RemoteRpcOp op_12 = rpc_op::Ping{};
      CallOptions options_12;
      auto called = co_await call(*inert, text, std::move(op_12), options_12);
      CO_ASSERT_TRUE(!called);
      EXPECT_EQ(called.error().message(), kNodeNotStartedText);
    }
    auto peer = co_await start_peer("alpha");
    CO_ASSERT_OK(peer);
    std::string upper = peer->id();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& text : std::vector<std::string>{"abc", upper}) {
      auto connection = co_await peer->node->get_connection(text);
      CO_ASSERT_TRUE(!connection);
      EXPECT_EQ(connection.error().message(), "Érvénytelen Corvastine Node ID: " + text);
    }
    co_await testing::stop_peer(*peer);
  });
}

TEST(RemoteNodeTest, ConnectionIsCachedAndRedialledAfterItCloses) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto pair = co_await start_pair();
    CO_ASSERT_OK(pair);
    co_await share_sync_key(*pair);
    RemoteP2pNode& a = *pair->a.node;
    auto first = co_await a.get_connection(pair->b.id());
    CO_ASSERT_OK(first);
    auto second = co_await a.get_connection(pair->b.id());
    CO_ASSERT_OK(second);
    EXPECT_TRUE(*first == *second);
    first->close(0, "gone");
    second->close(0, "gone");
    // The closed entry is dropped and the call dials anew.
    RemoteRpcOp op_13 = rpc_op::Ping{};
    CallOptions options_13;
    auto called = co_await call(a, pair->b.id(), std::move(op_13), options_13);
    CO_ASSERT_OK(called);
    auto third = co_await a.get_connection(pair->b.id());
    CO_ASSERT_OK(third);
    EXPECT_FALSE(*third == *first);
    co_await stop_pair(*pair);
  });
}

TEST(RemoteNodeTest, AnAddressThatDoesNotAnswerFailsWithinTheDialBound) {
  run_coroutine([]() -> asio::awaitable<void> {
    RemoteNodeOptions options;
    options.dial_timeout = 800ms;
    auto caller = co_await start_peer("caller", options);
    CO_ASSERT_OK(caller);
    // A node that is gone: its id is valid, its address answers nothing.
    auto gone = co_await testing::bind_loopback_endpoint();
    CO_ASSERT_OK(gone);
    net::EndpointAddress address = gone->address();
    const std::string id = gone->node_id().to_string();
    co_await gone->close();
    caller->node->address_book().upsert(address, AddressTrust::configured);
    const auto started = std::chrono::steady_clock::now();
    auto connection = co_await caller->node->get_connection(id);
    const auto waited = std::chrono::steady_clock::now() - started;
    CO_ASSERT_TRUE(!connection);
    EXPECT_LT(waited, 2s);
    // Nothing was cached: the next call dials again and fails again.
    auto again = co_await caller->node->get_connection(id);
    EXPECT_FALSE(again.has_value());
    co_await testing::stop_peer(*caller);
  });
}

}  // namespace
}  // namespace varmello::sync
