// Frames at and one byte beyond each limit, and peers too slow for each phase, between a real
// node and a raw QUIC peer on loopback that writes exactly the bytes a case needs.

#include "sync/remote/rpc_frame.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>

#include "base/async.h"
#include "net/net_test_support.h"
#include "sync/remote/node_test_support.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using net::testing::run_coroutine;

std::array<std::uint8_t, 8> header_of(std::uint32_t json_length, std::uint32_t payload_length) {
  return {static_cast<std::uint8_t>(json_length >> 24),
          static_cast<std::uint8_t>(json_length >> 16),
          static_cast<std::uint8_t>(json_length >> 8),
          static_cast<std::uint8_t>(json_length),
          static_cast<std::uint8_t>(payload_length >> 24),
          static_cast<std::uint8_t>(payload_length >> 16),
          static_cast<std::uint8_t>(payload_length >> 8),
          static_cast<std::uint8_t>(payload_length)};
}

// `json` padded with spaces to exactly `length` bytes (white space may follow the document).
std::string padded(std::string json, std::size_t length) {
  json.resize(length, ' ');
  return json;
}

// The phase a case stalls in has a short time-out; every other phase has a generous one, since
// the cases at the limits move 18 MiB, which a busy machine may take seconds for.
constexpr std::chrono::milliseconds kStalled = 300ms;
constexpr RpcFrameTimeouts kPatient{.header = 60s, .body = 60s, .write = 60s};
constexpr RpcFrameTimeouts kHeaderStalls{.header = kStalled, .body = 60s, .write = 60s};
constexpr RpcFrameTimeouts kBodyStalls{.header = 60s, .body = kStalled, .write = 60s};

// What a raw serving peer writes on the one stream it is asked on.
struct RawAnswer {
  std::string name;
  std::vector<std::uint8_t> bytes;  // written as they are
  bool finish = true;               // finish the stream after them (else hold it open)
  std::string expected_error;       // empty: the call succeeds
  RpcFrameTimeouts caller_timeouts = kPatient;
};

std::vector<std::uint8_t> frame_bytes(std::uint32_t json_length, std::uint32_t payload_length,
                                      std::string_view json, std::size_t payload_bytes) {
  auto header = header_of(json_length, payload_length);
  // Sized once and filled in place (growing it from the header made g++ 12 at -O2 see a copy
  // past the header's end that does not happen).
  std::vector<std::uint8_t> bytes(header.size() + json.size() + payload_bytes, 0x5A);
  auto json_start = std::copy(header.begin(), header.end(), bytes.begin());
  std::copy(json.begin(), json.end(), json_start);
  return bytes;
}

asio::awaitable<void> serve_raw(net::Endpoint endpoint, std::shared_ptr<RawAnswer> answer,
                                std::shared_ptr<base::Notify> release) {
  auto connection = co_await endpoint.accept();
  if (!connection) co_return;
  auto stream = co_await connection->accept_bi();
  if (!stream) co_return;
  // Reads the whole request first, as a real node would.
  auto request = co_await stream->recv.read_to_end(kMaxRpcJsonBytes + 8);
  (void)request;
  auto written = co_await stream->send.write_all(std::span<const std::uint8_t>(answer->bytes));
  (void)written;
  if (answer->finish) {
    (void)stream->send.finish();
  }
  // Holds the stream (and the connection) until the test is done with it.
  co_await release->wait(release->epoch());
}

TEST(RpcFrameTest, AnswerFramesAtAndBeyondTheLimitsAndSlowPeers) {
  run_coroutine([]() -> asio::awaitable<void> {
    const std::string ok_json = R"({"ok":true})";
    std::vector<RawAnswer> cases;
    cases.push_back({"both limits exactly",
                     frame_bytes(kMaxRpcJsonBytes, kMaxRpcPayloadBytes,
                                 padded(ok_json, kMaxRpcJsonBytes), kMaxRpcPayloadBytes),
                     true, ""});
    cases.push_back({"json one byte over", frame_bytes(kMaxRpcJsonBytes + 1, 0, "", 0), true,
                     "Corvastine RPC frame too large (2097153 / 0)"});
    cases.push_back({"payload one byte over",
                     frame_bytes(ok_json.size(), kMaxRpcPayloadBytes + 1, ok_json, 0), true,
                     "Corvastine RPC frame too large (11 / 16777217)"});
    cases.push_back({"seven header bytes, then silence",
                     std::vector<std::uint8_t>{0, 0, 0, 11, 0, 0, 0}, false,
                     std::string(kRpcHeaderTimeoutText), kHeaderStalls});
    cases.push_back({"header and half the json, then silence",
                     frame_bytes(ok_json.size(), 0, ok_json.substr(0, 5), 0), false,
                     std::string(kRpcBodyTimeoutText), kBodyStalls});
    cases.push_back({"payload announced, none sent", frame_bytes(ok_json.size(), 10, ok_json, 0),
                     false, std::string(kRpcBodyTimeoutText), kBodyStalls});
    cases.push_back({"empty json", frame_bytes(0, 0, "", 0), true, "EOF while parsing a value"});
    cases.push_back({"refusal without a reason", frame_bytes(12, 0, R"({"ok":false})", 0), true,
                     std::string(kRemoteRpcErrorText)});

    auto executor = co_await testing::plain_executor();
    for (RawAnswer& c : cases) {
      RemoteNodeOptions options;
      options.frame_timeouts = c.caller_timeouts;
      auto caller = co_await testing::start_peer("caller", options);
      CO_ASSERT_OK(caller);
      auto raw = co_await testing::bind_loopback_endpoint();
      CO_ASSERT_OK(raw);
      auto answer = std::make_shared<RawAnswer>(c);
      auto release = std::make_shared<base::Notify>();
      asio::co_spawn(executor, serve_raw(*raw, answer, release), asio::detached);
      caller->node->address_book().upsert(raw->address(), AddressTrust::configured);
      RemoteRpcOp ping = rpc_op::Ping{};
      auto called = co_await caller->node->call_peer(raw->node_id().to_string(), std::move(ping));
      if (c.expected_error.empty()) {
        EXPECT_TRUE(called.has_value()) << c.name << ": " << called.error();
        if (called) {
          EXPECT_EQ(called->payload.size(), kMaxRpcPayloadBytes) << c.name;
        }
      } else if (called) {
        ADD_FAILURE() << c.name << ": the call succeeded";
      } else {
        EXPECT_NE(called.error().message().find(c.expected_error), std::string::npos)
            << c.name << ": " << called.error();
      }
      release->notify_all();
      co_await raw->close();
      co_await testing::stop_peer(*caller);
    }
  });
}

// A raw caller's stream to a node: what it sends, and what it must get back.
struct RawRequest {
  std::string name;
  std::vector<std::uint8_t> bytes;
  bool finish = true;
  bool answered = true;  // the node writes an answer frame (else it drops the stream)
  RpcFrameTimeouts server_timeouts = kPatient;
};

TEST(RpcFrameTest, RequestFramesAtAndBeyondTheLimitsAndSlowCallers) {
  run_coroutine([]() -> asio::awaitable<void> {
    const std::string ping = R"({"auth":{},"op":{"op":"ping"}})";
    std::vector<RawRequest> cases;
    cases.push_back({"json at its limit",
                     frame_bytes(kMaxRpcJsonBytes, 0, padded(ping, kMaxRpcJsonBytes), 0), true,
                     true});
    cases.push_back(
        {"json one byte over", frame_bytes(kMaxRpcJsonBytes + 1, 0, "", 0), true, false});
    // A request's payload is read past and never kept.
    cases.push_back({"payload at its limit",
                     frame_bytes(ping.size(), kMaxRpcPayloadBytes, ping, kMaxRpcPayloadBytes), true,
                     true});
    cases.push_back({"payload one byte over",
                     frame_bytes(ping.size(), kMaxRpcPayloadBytes + 1, ping, 0), true, false});
    cases.push_back(
        {"header, then silence", frame_bytes(ping.size(), 0, "", 0), false, false, kBodyStalls});
    const std::string unknown = R"({"auth":{},"op":{"op":"Ping"}})";
    cases.push_back({"unknown operation", frame_bytes(unknown.size(), 0, unknown, 0), true, false});
    cases.push_back({"not json", frame_bytes(5, 0, "hello", 0), true, false});

    for (RawRequest& c : cases) {
      RemoteNodeOptions options;
      options.frame_timeouts = c.server_timeouts;
      auto server = co_await testing::start_peer("server", options);
      CO_ASSERT_OK(server);
      auto raw = co_await testing::bind_loopback_endpoint();
      CO_ASSERT_OK(raw);
      net::EndpointAddress server_address = *server->node->endpoint_addr();
      auto connection = co_await raw->connect(server_address, kRemoteAlpn);
      CO_ASSERT_OK(connection);
      auto stream = co_await connection->open_bi();
      CO_ASSERT_OK(stream);
      auto wrote = co_await stream->send.write_all(std::span<const std::uint8_t>(c.bytes));
      CO_ASSERT_OK(wrote);
      if (c.finish) (void)stream->send.finish();
      auto frame = co_await read_rpc_frame(stream->recv, kPatient, RpcPayload::keep);
      if (c.answered && !frame) {
        ADD_FAILURE() << c.name << ": " << frame.error();
      } else if (c.answered) {
        // No proof: the node read the request and refused it in words.
        auto answer = base::json::read_json<RemoteRpcResp>(frame->json);
        EXPECT_TRUE(answer && !answer->ok && answer->error == kAuthRefusedText) << c.name;
      } else {
        EXPECT_FALSE(frame.has_value()) << c.name << ": an answer came";
      }
      co_await raw->close();
      co_await testing::stop_peer(*server);
    }
  });
}

TEST(RpcFrameTest, ABodyBufferNeverGrowsPastTheAnnouncedLength) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto server = co_await testing::bind_loopback_endpoint();
    CO_ASSERT_OK(server);
    auto client = co_await testing::bind_loopback_endpoint();
    CO_ASSERT_OK(client);
    auto connection = co_await client->connect(server->address(), kRemoteAlpn);
    CO_ASSERT_OK(connection);
    // Lengths just past a power of two, where doubling would nearly double the buffer.
    const std::vector<std::size_t> lengths = {1, 65'537, 131'073, 1'048'577, kMaxRpcJsonBytes};
    std::size_t total = 0;
    for (std::size_t length : lengths) total += length;
    auto stream = co_await connection->open_bi();
    CO_ASSERT_OK(stream);
    const std::string bytes(total, 'j');
    auto wrote = co_await stream->send.write_all(bytes);
    CO_ASSERT_OK(wrote);
    (void)stream->send.finish();
    auto accepted = co_await server->accept();
    CO_ASSERT_OK(accepted);
    auto incoming = co_await accepted->accept_bi();
    CO_ASSERT_OK(incoming);
    for (std::size_t length : lengths) {
      // No SCOPED_TRACE here: a coroutine may resume on another thread than the trace's.
      std::string body;
      auto read = co_await read_rpc_body(incoming->recv, body, length, nullptr);
      CO_ASSERT_OK(read);
      EXPECT_EQ(body.size(), length);
      EXPECT_LE(body.capacity(), std::max<std::size_t>(length, 15)) << length;
    }
    co_await client->close();
    co_await server->close();
  });
}

// The bytes malloc has handed out and not yet taken back, over all arenas and mapped blocks.
std::size_t heap_bytes_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct FrameWatch {
  std::atomic<bool> done{false};
  std::optional<base::Result<RpcFrame>> frame;
};

asio::awaitable<void> read_frame_into(net::RecvStream recv, RpcFrameTimeouts timeouts,
                                      std::shared_ptr<FrameWatch> watch) {
  auto frame = co_await read_rpc_frame(recv, timeouts, RpcPayload::keep);
  watch->frame = std::move(frame);
  watch->done.store(true);
}

// An answer that announces the largest payload and sends a few bytes of it, then holds the
// stream open: the reader holds about one read piece while it waits, not the 16 MiB announced.
TEST(RpcFrameTest, APayloadAnnouncedButNotSentCostsTheReaderLittle) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto server = co_await testing::bind_loopback_endpoint();
    CO_ASSERT_OK(server);
    auto client = co_await testing::bind_loopback_endpoint();
    CO_ASSERT_OK(client);
    auto connection = co_await client->connect(server->address(), kRemoteAlpn);
    CO_ASSERT_OK(connection);
    auto stream = co_await connection->open_bi();
    CO_ASSERT_OK(stream);
    const std::string ok_json = R"({"ok":true})";
    auto wrote = co_await stream->send.write_all(std::span<const std::uint8_t>(
        frame_bytes(ok_json.size(), kMaxRpcPayloadBytes, ok_json, 1'000)));
    CO_ASSERT_OK(wrote);
    auto accepted = co_await server->accept();
    CO_ASSERT_OK(accepted);
    auto incoming = co_await accepted->accept_bi();
    CO_ASSERT_OK(incoming);

    const std::size_t before = heap_bytes_in_use();
    std::size_t peak = before;
    auto watch = std::make_shared<FrameWatch>();
    auto executor = co_await testing::plain_executor();
    asio::co_spawn(executor,
                   read_frame_into(std::move(incoming->recv),
                                   {.header = 60s, .body = 1s, .write = 60s}, watch),
                   asio::detached);
    asio::steady_timer tick(co_await asio::this_coro::executor);
    while (!watch->done.load()) {
      peak = std::max(peak, heap_bytes_in_use());
      tick.expires_after(5ms);
      co_await tick.async_wait(asio::use_awaitable);
    }
    CO_ASSERT_TRUE(watch->frame.has_value());
    CO_ASSERT_TRUE(!*watch->frame);
    EXPECT_EQ(watch->frame->error().message(), kRpcBodyTimeoutText);
    EXPECT_LT(peak - before, std::size_t{4} << 20);
    co_await client->close();
    co_await server->close();
  });
}

TEST(RpcFrameTest, APeerThatNeverAnswersCostsTheFullFifteenSeconds) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto caller = co_await testing::start_peer("caller");
    CO_ASSERT_OK(caller);
    auto raw = co_await testing::bind_loopback_endpoint();
    CO_ASSERT_OK(raw);
    auto answer = std::make_shared<RawAnswer>(RawAnswer{"silent", {}, false, ""});
    auto release = std::make_shared<base::Notify>();
    auto executor = co_await testing::plain_executor();
    asio::co_spawn(executor, serve_raw(*raw, answer, release), asio::detached);
    caller->node->address_book().upsert(raw->address(), AddressTrust::configured);
    const auto started = std::chrono::steady_clock::now();
    RemoteRpcOp ping = rpc_op::Ping{};
    auto called = co_await caller->node->call_peer(raw->node_id().to_string(), std::move(ping));
    const auto waited = std::chrono::steady_clock::now() - started;
    CO_ASSERT_TRUE(!called);
    EXPECT_EQ(called.error().message(), kRpcHeaderTimeoutText);
    EXPECT_GE(waited, 15s);
    EXPECT_LT(waited, 20s);
    release->notify_all();
    co_await raw->close();
    co_await testing::stop_peer(*caller);
  });
}

}  // namespace
}  // namespace varmello::sync
