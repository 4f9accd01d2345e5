// A QUIC connection that closed is freed, with its streams, once the application let go of it:
// whichever side closed it, whether or not its streams were read, and whether they were read
// before or after it ended.

#include <gtest/gtest.h>

#include <malloc.h>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/eventually_test_support.h"
#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/net_test_support.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using base::Result;
using testing::run_coroutine;

constexpr std::string_view kAlpn = "test/quic-lifetime/1";
// What a small request looks like: a frame header and a few bytes of body.
constexpr std::string_view kRequest("\x00\x00\x09request!!", 12);

asio::awaitable<Result<Endpoint>> bind_loopback() {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {SocketAddress::loopback_v4()};
  co_return co_await Endpoint::bind(std::move(config));
}

// Waits (polling, against a generous deadline) until `endpoint` routes no connection: every
// connection it had has ended, its close or drain period included.
bool all_connections_ended(const Endpoint& endpoint) {
  return base::testing::eventually(
      [&] { return detail::quic_endpoint_stats(endpoint).connections == 0; }, 30s);
}

// Waits until no connection or stream object of `endpoint` is left.
bool nothing_alive(const Endpoint& endpoint) {
  return base::testing::eventually(
      [&] {
        auto stats = detail::quic_endpoint_stats(endpoint);
        return stats.live_connections == 0 && stats.live_streams == 0;
      },
      30s);
}

std::string alive_text(const Endpoint& endpoint) {
  auto stats = detail::quic_endpoint_stats(endpoint);
  return std::to_string(stats.live_connections) + " connections and " +
         std::to_string(stats.live_streams) + " streams alive, " +
         std::to_string(stats.connections) + " connections not ended";
}

enum class Closer { client, server };

// One way a connection is used and closed.
struct Round {
  const char* name;
  bool server_reads;    // the server reads the request (before the close, unless after_end)
  bool client_reads;    // the server answers and the client reads the answer
  Closer closer;        // who closes the connection
  bool read_after_end;  // the reader reads (the rest) only once the connection has ended
};

const Round kRounds[] = {
    {"the server reads, then the client closes", true, false, Closer::client, false},
    {"an echo, then the client closes", true, true, Closer::client, false},
    {"an echo, then the server closes", true, true, Closer::server, false},
    {"nobody reads, the client closes", false, false, Closer::client, false},
    {"nobody reads, the server closes", false, false, Closer::server, false},
    {"the server reads after the connection ended", true, false, Closer::client, true},
    {"the client reads the rest after the connection ended", true, true, Closer::server, true},
};

// Runs one connection through `round`; every handle is dropped when it returns.
asio::awaitable<void> run_round(Endpoint& client, Endpoint& server, const Round& round) {
  auto dialled = co_await client.connect(server.address(), kAlpn);
  CO_ASSERT_OK(dialled);
  auto accepted = co_await server.accept();
  CO_ASSERT_OK(accepted);
  auto outgoing = co_await dialled->open_bi();
  CO_ASSERT_OK(outgoing);
  CO_ASSERT_OK(co_await outgoing->send.write_all(kRequest));
  CO_ASSERT_OK(outgoing->send.finish());
  // The stream is announced by its first bytes: the whole request has arrived once it is.
  auto incoming = co_await accepted->accept_bi();
  CO_ASSERT_OK(incoming);
  std::string request(kRequest.size(), '\0');
  auto request_bytes = std::span(reinterpret_cast<uint8_t*>(request.data()), request.size());
  if (round.server_reads && !round.read_after_end) {
    CO_ASSERT_OK(co_await incoming->recv.read_exact(request_bytes));
    EXPECT_EQ(request, kRequest);
  }
  std::string answer(kRequest.size(), '\0');
  auto answer_bytes = std::span(reinterpret_cast<uint8_t*>(answer.data()), answer.size());
  if (round.client_reads) {
    CO_ASSERT_OK(co_await incoming->send.write_all(request));
    CO_ASSERT_OK(incoming->send.finish());
    // With read_after_end, one byte now (which shows the answer arrived), the rest later.
    std::size_t now = round.read_after_end ? 1 : answer.size();
    CO_ASSERT_OK(co_await outgoing->recv.read_exact(answer_bytes.subspan(0, now)));
  }
  (round.closer == Closer::client ? *dialled : *accepted).close(0, "done");
  if (round.read_after_end) {
    const Endpoint& reader = round.client_reads ? client : server;
    CO_ASSERT_TRUE(all_connections_ended(reader));
    if (round.client_reads) {
      auto rest = co_await outgoing->recv.read_some(answer_bytes.subspan(1));
      CO_ASSERT_OK(rest);
      EXPECT_EQ(*rest, answer.size() - 1) << "the rest of the answer was read after the end";
      EXPECT_EQ(answer, request);
    } else {
      auto read = co_await incoming->recv.read_some(request_bytes);
      CO_ASSERT_OK(read);
      EXPECT_EQ(*read, request.size()) << "the request was read after the end";
      EXPECT_EQ(request, kRequest);
    }
  }
}

// After each kind of round, repeated, neither side keeps a connection or a stream object once
// the handles are gone.
TEST(QuicConnectionLifetimeTest, ClosedConnectionsAndTheirStreamsAreFreed) {
  run_coroutine(
      []() -> asio::awaitable<void> {
        auto server = co_await bind_loopback();
        CO_ASSERT_OK(server);
        auto client = co_await bind_loopback();
        CO_ASSERT_OK(client);
        constexpr int kConnections = 12;
        for (const Round& round : kRounds) {
          // (No SCOPED_TRACE: the coroutine resumes on other threads than it began on.)
          for (int i = 0; i < kConnections; ++i) {
            co_await run_round(*client, *server, round);
            if (::testing::Test::HasFailure()) {
              ADD_FAILURE() << "in a round where " << round.name;
              break;
            }
          }
          EXPECT_TRUE(nothing_alive(*client))
              << round.name << ": dialling side: " << alive_text(*client);
          EXPECT_TRUE(nothing_alive(*server))
              << round.name << ": accepting side: " << alive_text(*server);
          if (::testing::Test::HasFailure()) break;
        }
        co_await client->close();
        co_await server->close();
      },
      std::chrono::seconds(240));
}

// Bytes the process's heap holds in use (0 where the allocator does not say, as under a
// sanitizer).
std::size_t heap_in_use() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Two endpoints, `count` connections between them that each carry a small request (read by the
// server) and an echo (read by the client) and are closed by the client; then both endpoints
// close. Returns whether every connection and stream object was gone before they did.
asio::awaitable<bool> connect_and_close(int count) {
  bool freed = false;
  {
    auto server = co_await bind_loopback();
    auto client = co_await bind_loopback();
    if (!server || !client) {
      ADD_FAILURE() << "cannot bind the endpoints";
      co_return false;
    }
    const Round& request = kRounds[0];
    const Round& echo = kRounds[1];
    for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
      co_await run_round(*client, *server, i % 2 == 0 ? request : echo);
    }
    freed = nothing_alive(*client) && nothing_alive(*server);
    EXPECT_TRUE(freed) << "dialling side: " << alive_text(*client)
                       << "; accepting side: " << alive_text(*server);
    co_await client->close();
    co_await server->close();
  }
  co_return freed;
}

// Once the connections have closed and the endpoints with them, the heap is back where it was
// before them (what a connection held, ngtcp2's state, the TLS session and its buffers, is
// about a quarter of a megabyte).
TEST(QuicConnectionLifetimeTest, TheHeapReturnsToItsBaselineAfterConnectionsClose) {
  run_coroutine(
      []() -> asio::awaitable<void> {
        // The first endpoints pay for what stays once made (the TLS library's tables, the
        // io_context's services, the threads' caches).
        CO_ASSERT_TRUE(co_await connect_and_close(8));
        std::size_t baseline = heap_in_use();
        CO_ASSERT_TRUE(co_await connect_and_close(120));
        if (baseline == 0) co_return;  // the allocator does not report its use
        // Poll: handlers posted by the last connections may still hold a little for a moment.
        constexpr std::size_t kSlack = 4 << 20;
        bool back =
            base::testing::eventually([&] { return heap_in_use() <= baseline + kSlack; }, 10s);
        EXPECT_TRUE(back) << "heap in use " << heap_in_use() / 1024 << " KiB after, "
                          << baseline / 1024 << " KiB before";
      },
      std::chrono::seconds(240));
}

}  // namespace
}  // namespace varmello::net
