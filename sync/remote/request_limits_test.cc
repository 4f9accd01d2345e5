// What callers that were never admitted can make a serving node hold, measured by the node's
// own accounting of buffered request bytes: raw QUIC peers announce long requests and send
// only part of them, while the user's own machines keep calling.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/net_test_support.h"
#include "sync/remote/node_test_support.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using net::testing::run_coroutine;

constexpr std::string_view kSyncKey = "ABCD-EFGH-IJKL-MNOP";

std::vector<std::uint8_t> announced_request(std::uint32_t json_length, std::size_t sent) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(json_length >> 24),
                                     static_cast<std::uint8_t>(json_length >> 16),
                                     static_cast<std::uint8_t>(json_length >> 8),
                                     static_cast<std::uint8_t>(json_length),
                                     0,
                                     0,
                                     0,
                                     0};
  // An authentication block that never ends: a viewer name as long as the bytes sent.
  std::string json = R"({"auth":{"viewer_name":")";
  json.resize(sent, 'a');
  bytes.insert(bytes.end(), json.begin(), json.end());
  return bytes;
}

// Opens a stream and writes a request that announces 2 MiB of JSON and sends `sent` bytes of
// it, then holds the stream open (it is returned to the caller).
asio::awaitable<base::Result<net::BiStream>> start_long_request(net::Connection& connection,
                                                                std::size_t sent) {
  auto stream = co_await connection.open_bi();
  if (!stream) co_return stream.error();
  const std::vector<std::uint8_t> bytes = announced_request(kMaxRpcJsonBytes, sent);
  auto wrote = co_await stream->send.write_all(std::span<const std::uint8_t>(bytes));
  (void)wrote;  // a refused stream may be stopped while we write
  co_return std::move(*stream);
}

asio::awaitable<void> share_sync_key(RemoteP2pNode& node) {
  IdentityUpdate update{.sync_key = std::string(kSyncKey)};
  co_await node.update_identity(std::move(update));
}

asio::awaitable<base::Result<RpcCallResult>> ping(RemoteP2pNode& from, std::string target) {
  RemoteRpcOp op = rpc_op::Ping{};
  co_return co_await from.call_peer(std::move(target), std::move(op));
}

// Polls `condition` until it holds or `bound` passes. Callers name the function before they
// await this: g++ 12 mishandles lambdas made inside a co_await expression.
asio::awaitable<bool> eventually(std::function<bool()> condition, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    timer.expires_after(10ms);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return true;
}

TEST(RequestLimitsTest, FiftyStrangersHoldABoundedFigureWhileTheUsersMachinesAreServed) {
  run_coroutine(
      []() -> asio::awaitable<void> {
        RemoteNodeOptions options;
        auto server = co_await testing::start_peer("server", options);
        CO_ASSERT_OK(server);
        auto caller = co_await testing::start_peer("caller");
        CO_ASSERT_OK(caller);
        co_await share_sync_key(*server->node);
        co_await share_sync_key(*caller->node);
        testing::introduce(*caller, *server);
        auto first = co_await ping(*caller->node, server->id());
        CO_ASSERT_OK(first);

        constexpr std::size_t kConnections = 50;
        constexpr std::size_t kStreams = 8;
        auto raw = co_await testing::bind_loopback_endpoint();
        CO_ASSERT_OK(raw);
        const net::EndpointAddress server_address = *server->node->endpoint_addr();
        std::vector<net::Connection> connections;
        std::vector<net::BiStream> streams;
        for (std::size_t c = 0; c < kConnections; ++c) {
          auto connection = co_await raw->connect(server_address, kRemoteAlpn);
          CO_ASSERT_OK(connection);
          connections.push_back(*connection);
          for (std::size_t s = 0; s < kStreams; ++s) {
            // Half the streams send past the first window without closing their
            // authentication block; the others send less and wait.
            const std::size_t sent = s < kStreams / 2 ? 64 * 1024 : 12 * 1024;
            auto stream = co_await start_long_request(connections.back(), sent);
            CO_ASSERT_OK(stream);
            streams.push_back(std::move(*stream));
          }
        }

        // Each connection has its few calls held at the first window, and no more.
        const std::size_t window = options.auth_window_bytes;
        const std::size_t bound =
            kConnections * options.max_unproven_streams_per_connection * window;
        RemoteP2pNode& node = *server->node;
        std::function<bool()> all_held = [&] {
          return node.request_buffer_usage().unproven_held >= bound;
        };
        const bool holding = co_await eventually(all_held, 30s);
        EXPECT_TRUE(holding) << node.request_buffer_usage().unproven_held;

        // The user's machine is served, on its proven connection and on a fresh one.
        auto during = co_await ping(*caller->node, server->id());
        EXPECT_TRUE(during.has_value()) << during.error();
        auto other = co_await testing::start_peer("other");
        CO_ASSERT_OK(other);
        co_await share_sync_key(*other->node);
        testing::introduce(*other, *server);
        auto fresh = co_await ping(*other->node, server->id());
        EXPECT_TRUE(fresh.has_value()) << fresh.error();

        // The figure never went past the bound (the user's few small calls aside).
        EXPECT_LE(node.request_buffer_usage().peak, bound + 64 * 1024);

        streams.clear();
        for (auto& connection : connections) connection.close(0, "done");
        co_await raw->close();
        std::function<bool()> nothing_held = [&] { return node.request_buffer_usage().held == 0; };
        const bool released = co_await eventually(nothing_held, 30s);
        EXPECT_TRUE(released) << node.request_buffer_usage().held;
        co_await testing::stop_peer(*other);
        co_await testing::stop_peer(*caller);
        co_await testing::stop_peer(*server);
      },
      std::chrono::seconds(120));
}

TEST(RequestLimitsTest, PastTheStrangersShareNewCallsAreRefusedButProvenConnectionsAreServed) {
  run_coroutine([]() -> asio::awaitable<void> {
    RemoteNodeOptions options;
    options.unproven_request_budget_bytes = 2 * options.auth_window_bytes;
    auto server = co_await testing::start_peer("server", options);
    CO_ASSERT_OK(server);
    auto caller = co_await testing::start_peer("caller");
    CO_ASSERT_OK(caller);
    co_await share_sync_key(*server->node);
    co_await share_sync_key(*caller->node);
    testing::introduce(*caller, *server);
    auto first = co_await ping(*caller->node, server->id());
    CO_ASSERT_OK(first);

    RemoteP2pNode& node = *server->node;
    auto raw = co_await testing::bind_loopback_endpoint();
    CO_ASSERT_OK(raw);
    auto connection = co_await raw->connect(*node.endpoint_addr(), kRemoteAlpn);
    CO_ASSERT_OK(connection);
    std::vector<net::BiStream> held;
    for (std::size_t i = 1; i <= 2; ++i) {
      auto stream = co_await start_long_request(*connection, 12 * 1024);
      CO_ASSERT_OK(stream);
      held.push_back(std::move(*stream));
      std::function<bool()> stream_held = [&] {
        return node.request_buffer_usage().unproven_held >= i * options.auth_window_bytes;
      };
      const bool holding = co_await eventually(stream_held, 30s);
      CO_ASSERT_TRUE(holding);
    }
    // The strangers' share is spent: the next stream is refused in words at once.
    auto refused = co_await start_long_request(*connection, 12 * 1024);
    CO_ASSERT_OK(refused);
    RpcFrameTimeouts patient;
    auto answer = co_await read_rpc_frame(refused->recv, patient, RpcPayload::keep);
    CO_ASSERT_OK(answer);
    auto response = base::json::read_json<RemoteRpcResp>(answer->json);
    CO_ASSERT_TRUE(response.has_value());
    EXPECT_FALSE(response->ok);
    EXPECT_EQ(response->error, kNodeBusyText);

    // A connection whose call was admitted before is still served.
    auto during = co_await ping(*caller->node, server->id());
    EXPECT_TRUE(during.has_value()) << during.error();
    EXPECT_LE(node.request_buffer_usage().unproven_held, options.unproven_request_budget_bytes);

    held.clear();
    connection->close(0, "done");
    co_await raw->close();
    std::function<bool()> nothing_held = [&] { return node.request_buffer_usage().held == 0; };
    const bool released = co_await eventually(nothing_held, 30s);
    EXPECT_TRUE(released);
    co_await testing::stop_peer(*caller);
    co_await testing::stop_peer(*server);
  });
}

// One request written whole on a stream of `connection`, and the answer read.
asio::awaitable<base::Result<RemoteRpcResp>> raw_call(net::Connection& connection,
                                                      const RemoteRpcReq& request) {
  auto stream = co_await connection.open_bi();
  if (!stream) co_return stream.error();
  RpcFrameTimeouts patient;
  const std::string json = base::json::to_json(request);
  auto wrote = co_await write_rpc_frame(stream->send, json, {}, patient);
  if (!wrote) co_return wrote.error();
  (void)stream->send.finish();
  auto answer = co_await read_rpc_frame(stream->recv, patient, RpcPayload::keep);
  if (!answer) co_return answer.error();
  auto response = base::json::read_json<RemoteRpcResp>(answer->json);
  if (!response) co_return base::Error::invalid(response.error().message());
  co_return std::move(*response);
}

// A share code's guest is served, but its connection never gets what the user's own machines
// get: a long request is read only as far as the strangers' window until its authentication
// block admits it, while the share is live and after the owner ended it alike.
TEST(RequestLimitsTest, AShareGuestsConnectionKeepsTheStrangersWindow) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto server = co_await testing::start_peer("server");
    CO_ASSERT_OK(server);
    RemoteP2pNode& node = *server->node;
    constexpr std::string_view kCode = "1234-5678-9012";
    co_await node.register_share_grant(std::string(kCode), false, now_unix_ms_remote() + 600'000);
    auto raw = co_await testing::bind_loopback_endpoint();
    CO_ASSERT_OK(raw);
    auto connection = co_await raw->connect(*node.endpoint_addr(), kRemoteAlpn);
    CO_ASSERT_OK(connection);
    const RemoteRpcReq ping{
        .auth = RemoteRpcAuth{.share_code = std::string(kCode), .viewer_name = "Guest"},
        .op = rpc_op::Ping{}};
    auto asked = co_await raw_call(*connection, ping);
    CO_ASSERT_OK(asked);
    EXPECT_EQ(asked->error, kShareWaitingText);
    co_await node.update_share_grant(std::string(kCode), true, std::nullopt);
    auto admitted = co_await raw_call(*connection, ping);
    CO_ASSERT_OK(admitted);
    EXPECT_TRUE(admitted->ok) << admitted->error;

    struct Case {
      std::string_view when;
      bool end_share;
    };
    const std::vector<Case> cases = {{"share live", false}, {"share ended", true}};
    for (const Case& test : cases) {
      if (test.end_share) co_await node.remove_share_grant(std::string(kCode));
      // 64 KiB of an authentication block that never closes, of 2 MiB announced: refused at
      // the window, not read on.
      auto stream = co_await start_long_request(*connection, 64 * 1024);
      CO_ASSERT_OK(stream);
      RpcFrameTimeouts patient;
      auto answer = co_await read_rpc_frame(stream->recv, patient, RpcPayload::keep);
      if (!answer) {
        ADD_FAILURE() << test.when << ": " << answer.error();
        co_return;
      }
      auto response = base::json::read_json<RemoteRpcResp>(answer->json);
      CO_ASSERT_TRUE(response.has_value());
      EXPECT_FALSE(response->ok) << test.when;
      EXPECT_EQ(response->error, kAuthRefusedText) << test.when;
    }
    auto after = co_await raw_call(*connection, ping);
    CO_ASSERT_OK(after);
    EXPECT_EQ(after->error, kAuthRefusedText);

    connection->close(0, "done");
    co_await raw->close();
    co_await testing::stop_peer(*server);
  });
}

}  // namespace
}  // namespace varmello::sync
