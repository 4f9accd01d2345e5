// The behaviour every endpoint implementation shares, run against each of them: the in-memory
// network and QUIC over UDP on 127.0.0.1.

#include "net/endpoint.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "net/endpoint_contract_test_support.h"
#include "net/endpoint_internal.h"
#include "net/net_test_support.h"
#include "net/wait_internal.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
using base::Result;
using testing::EndpointTest;
using testing::kAlpn;
using testing::pause;
using testing::run_coroutine;

// Bytes that depend only on size and seed, so a reader can rebuild what a writer sent without
// sharing it, and data from another stream shows up as a mismatch. Unsigned arithmetic wraps at 32
// bits, which the generator relies on. A size of 0 gives an empty string.
std::string pattern(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  // The multiplication puts neighbouring seeds far apart, so streams 0, 1, 2 do not start with
  // similar states; adding 1 gives seed 0 a nonzero start.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& c : data) {
    state = state * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    // With seed 0 the state goes from 1 to 1103527590, whose top byte is 65, so the first byte is
    // 'A'.
    c = static_cast<char>(state >> 24);
  }
  return data;
}

TEST_P(EndpointTest, DialsByAddressAndAuthenticatesBothSides) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto server = co_await bind();
    CO_ASSERT_OK(server);
    auto client = co_await bind();
    CO_ASSERT_OK(client);
    EXPECT_TRUE(co_await server->wait_online(1s));
    EXPECT_EQ(server->address().node_id, server->node_id());
    EXPECT_FALSE(server->address().direct_addresses.empty());

    auto dialled = co_await client->connect(server->address(), kAlpn);
    CO_ASSERT_OK(dialled);
    // The dial has already completed here, so the server endpoint must hold a finished connection
    // until somebody asks for it.
    auto accepted = co_await server->accept();
    CO_ASSERT_OK(accepted);
    EXPECT_EQ(dialled->remote_node_id(), server->node_id());
    EXPECT_EQ(accepted->remote_node_id(), client->node_id());
    EXPECT_EQ(dialled->alpn(), kAlpn);
    EXPECT_EQ(accepted->alpn(), kAlpn);
    EXPECT_FALSE(dialled->close_reason().has_value());

    // The dialler's stream reaches the acceptor once it carries a byte.
    auto stream = co_await dialled->open_bi();
    CO_ASSERT_OK(stream);
    CO_ASSERT_OK(co_await stream->send.write_all("ping"sv));
    auto incoming = co_await accepted->accept_bi();
    CO_ASSERT_OK(incoming);
    // Both ends must give the stream the same id, which shows that the accepted stream is the one
    // just opened.
    EXPECT_EQ(incoming->recv.id(), stream->send.id());
    std::array<uint8_t, 4> ping{};
    // Reads exactly four bytes because the dialler has not finished its sending side; reading to
    // the end would wait for a finish that does not come.
    CO_ASSERT_OK(co_await incoming->recv.read_exact(ping));
    EXPECT_EQ(std::string(ping.begin(), ping.end()), "ping");
    CO_ASSERT_OK(co_await incoming->send.write_all("pong"sv));
    CO_ASSERT_OK(incoming->send.finish());
    // Returns only because the acceptor finished its side after "pong"; the 100 is a cap on the
    // length, not an expected size.
    auto reply = co_await stream->recv.read_to_end(100);
    CO_ASSERT_OK(reply);
    EXPECT_EQ(*reply, "pong");

    // Paths: the selected one is an IP path to the peer's address.
    auto paths = dialled->paths();
    auto selected = dialled->selected_path_id();
    // Checked first because the search below dereferences the optional for each path it compares.
    CO_ASSERT_TRUE(selected.has_value());
    auto path = std::find_if(paths.begin(), paths.end(),
                             [&](const PathInfo& p) { return p.id == *selected; });
    CO_ASSERT_TRUE(path != paths.end());
    EXPECT_EQ(path->kind, PathKind::ip);
    EXPECT_EQ(path->ip_address, dialled->remote_address());
    EXPECT_EQ(dialled->remote_address(), server->bound_sockets().front());
    // Zero is the default of PathInfo, so a positive value shows that the connection filled in an
    // estimate.
    EXPECT_GT(path->rtt.count(), 0);

    co_await client->close();
    co_await server->close();
  });
}

TEST_P(EndpointTest, RefusesAnApplicationProtocolTheServerDoesNotAccept) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto server = co_await bind_with(alpn_list("test/a/1", "test/b/1"), {});
    CO_ASSERT_OK(server);
    auto client = co_await bind();
    CO_ASSERT_OK(client);
    // The address and node id are right and only the protocol is unknown to the server, so the
    // permission error can come from nothing but the protocol choice.
    auto refused = co_await client->connect(server->address(), "test/c/1"sv);
    CO_ASSERT_TRUE(!refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission) << refused.error();
    EXPECT_NE(refused.error().message().find("application protocol"), std::string::npos)
        << refused.error();

    // Either listed protocol is chosen per connection; the refused dial left nothing behind.
    for (const std::string& alpn : alpn_list("test/b/1", "test/a/1")) {
      // The dials go in the reverse of the server's order: "test/b/1" comes first although the
      // server lists "test/a/1" first, so the protocol must follow the dialler's request and not
      // the head of the server's list.
      auto dialled = co_await client->connect(server->address(), alpn);
      CO_ASSERT_OK(dialled);
      // Had the refused dial left a connection queued, this accept would return that one, and the
      // protocol check below would not match.
      auto accepted = co_await server->accept();
      CO_ASSERT_OK(accepted);
      EXPECT_EQ(accepted->alpn(), alpn);
      EXPECT_EQ(accepted->remote_node_id(), client->node_id());
    }
    co_await client->close();
    co_await server->close();
  });
}

TEST_P(EndpointTest, RefusesAPeerThatIsNotTheDialledNode) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto server = co_await bind();
    CO_ASSERT_OK(server);
    auto client = co_await bind();
    CO_ASSERT_OK(client);
    // Only the node id is swapped; the direct addresses stay those of a live server. The dial
    // therefore reaches a listener that proves a different key, and the failure is about identity
    // instead of a time-out.
    EndpointAddress wrong = server->address();
    wrong.node_id = SecretKey::generate().public_key();
    auto refused = co_await client->connect(wrong, kAlpn);
    CO_ASSERT_TRUE(!refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission) << refused.error();
    EXPECT_NE(refused.error().message().find("not the dialled"), std::string::npos)
        << refused.error();
    co_await client->close();
    co_await server->close();
  });
}

TEST_P(EndpointTest, ADialToNoListenerTimesOutWithinItsBound) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto silent = co_await bind();
    CO_ASSERT_OK(silent);
    auto client = co_await bind();
    CO_ASSERT_OK(client);
    // Copied while the endpoint is still open, so the dial below aims at a port that was really
    // bound.
    EndpointAddress address = silent->address();
    co_await silent->close();  // its port no longer answers
    auto started = std::chrono::steady_clock::now();
    auto result = co_await client->connect(address, kAlpn, {300ms});
    auto elapsed = std::chrono::steady_clock::now() - started;
    CO_ASSERT_TRUE(!result);
    EXPECT_NE(result.error().message().find("timed out"), std::string::npos) << result.error();
    // The lower limit leaves 50 ms of tolerance under the 300 ms bound and shows that the dial
    // waited instead of failing at once. The upper limit is well under the default dial time-out
    // of 10 s, so it also shows that the option was honoured.
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 2s);
    co_await client->close();
  });
}

TEST_P(EndpointTest, EchoesAHundredConcurrentStreamsOfOneMebibyte) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto server = co_await bind();
    CO_ASSERT_OK(server);
    auto client = co_await bind();
    CO_ASSERT_OK(client);
    auto executor = co_await asio::this_coro::executor;
    // Started before the dial so that somebody accepts the connection and its streams; this
    // coroutine only waits for the results.
    testing::spawn_echo_server(executor, *server);
    auto connection = co_await client->connect(server->address(), kAlpn);
    CO_ASSERT_OK(connection);

    // A hundred streams fit under the default limit of 256 open at once, but their 100 MiB in each
    // direction is more than three times the default 32 MiB connection window, so with those
    // defaults the transfer can only end if credit is returned as data is read.
    constexpr int kStreams = 100;
    constexpr std::size_t kSize = 1 << 20;
    struct Progress {
      std::mutex mutex;
      detail::WaitList waiters;
      int finished = 0;
      int matched = 0;
    };
    // Shared ownership, because the detached coroutines use it on their own schedule and may
    // outlive this scope if the test returns early.
    auto progress = std::make_shared<Progress>();
    for (int i = 0; i < kStreams; ++i) {
      asio::co_spawn(
          executor,
          [connection = *connection, progress, i]() -> asio::awaitable<void> {
            std::string data = pattern(kSize, static_cast<std::uint32_t>(i));
            auto echoed = co_await testing::echo_round_trip(connection, data);
            if (!echoed) ADD_FAILURE() << "stream " << i << ": " << echoed.error();
            // Taken after the last co_await, so the coroutine does not suspend while holding the
            // mutex. A failed stream counts as finished too; otherwise one failure would leave the
            // loop below waiting forever.
            std::lock_guard lock(progress->mutex);
            ++progress->finished;
            if (echoed && *echoed == data) ++progress->matched;
            progress->waiters.notify_all();
          },
          asio::detached);
    }
    while (true) {
      {
        // The inner block drops the lock before the wait below suspends. A std::mutex must be
        // released by the thread that took it, and a coroutine may resume on another one.
        std::lock_guard lock(progress->mutex);
        if (progress->finished == kStreams) break;
      }
      co_await progress->waiters.wait(progress->mutex,
                                      [&] { return progress->finished == kStreams; });
    }
    EXPECT_EQ(progress->matched, kStreams);
    co_await client->close();
    co_await server->close();
  });
}

TEST_P(EndpointTest, MovesSixteenMebibytesOnOneStream) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto link = co_await linked();
    CO_ASSERT_OK(link);
    // These names refer to the parts inside the link, so the link has to stay alive for as long as
    // they are used.
    auto& [server, client, dialled, accepted] = *link;

    // Twice the default 8 MiB stream window and four times the default 4 MiB send buffer, so with
    // those defaults the write cannot complete before the other end reads. That is why it runs in
    // a coroutine of its own.
    const std::string data = pattern(16u << 20, 7);
    auto stream = co_await dialled.open_bi();
    CO_ASSERT_OK(stream);
    spawn_writer(co_await asio::this_coro::executor, std::move(stream->send), data);
    auto incoming = co_await accepted.accept_bi();
    CO_ASSERT_OK(incoming);
    std::vector<uint8_t> received(data.size());
    CO_ASSERT_OK(co_await incoming->recv.read_exact(received));
    EXPECT_EQ(std::memcmp(received.data(), data.data(), data.size()), 0);
    std::array<uint8_t, 1> extra{};
    // The buffer above is already full, so a result of 0 for a one-byte read shows both that the
    // writer finished and that no surplus bytes followed.
    auto end = co_await incoming->recv.read_some(extra);
    CO_ASSERT_OK(end);
    EXPECT_EQ(*end, 0u);
    co_await client.close();
    co_await server.close();
  });
}

// A stream whose bytes all arrived, and whose own sending is done, is closed by the transport
// before the application reads it; reading it afterwards must still give the connection's
// credit back, or a small connection window is used up for good.
TEST_P(EndpointTest, ReadingAClosedStreamStillGivesTheConnectionCreditBack) {
  run_coroutine([this]() -> asio::awaitable<void> {
    TransportConfig small;
    small.connection_receive_window = 256 * 1024;
    small.stream_receive_window = 256 * 1024;
    auto link = co_await linked(small);
    CO_ASSERT_OK(link);
    auto& [server, client, dialled, accepted] = *link;

    const std::string first = pattern(192 * 1024, 1);
    auto early = co_await dialled.open_bi();
    CO_ASSERT_OK(early);
    // 192 KiB fits in the 256 KiB window, so it can all arrive unread; only 64 KiB of connection
    // credit is left until the reader takes it.
    CO_ASSERT_OK(co_await early->send.write_all(first));
    CO_ASSERT_OK(early->send.finish());
    auto incoming = co_await accepted.accept_bi();
    CO_ASSERT_OK(incoming);
    // The acceptor ends its own direction too. Without this the stream would stay half open and
    // the case of a stream closed before it is read would not arise.
    CO_ASSERT_OK(incoming->send.finish());
    co_await pause(200ms);  // everything arrives and both directions end before reading
    auto got_first = co_await incoming->recv.read_to_end(first.size());
    CO_ASSERT_OK(got_first);
    EXPECT_EQ(*got_first, first);

    const std::string second = pattern(1 << 20, 2);
    auto late = co_await dialled.open_bi();
    CO_ASSERT_OK(late);
    auto executor = co_await asio::this_coro::executor;
    // One MiB is four times the window, so the write depends on credit coming back and must run
    // beside the read instead of before it.
    spawn_writer(executor, std::move(late->send), second);
    auto next = co_await accepted.accept_bi();
    CO_ASSERT_OK(next);
    asio::steady_timer bound(executor, 10s);
    auto outcome =
        co_await (next->recv.read_to_end(second.size()) || bound.async_wait(asio::use_awaitable));
    // The operator || cancels the side that loses; index 0 is the read and index 1 the timer, so a
    // stall becomes a reported failure instead of a hanging test.
    if (outcome.index() == 1) {
      ADD_FAILURE() << "the second stream stalled: the connection's credit was not given back";
    } else {
      auto& got_second = std::get<0>(outcome);
      CO_ASSERT_OK(got_second);
      EXPECT_EQ(*got_second, second);
    }
    co_await client.close();
    co_await server.close();
  });
}

// Readers that each wait for a whole buffer on many streams at once, while the connection's
// window holds less than all of their buffers together: the transport must not keep waiting
// for every buffer to fill (the peer would run out of connection credit with every reader
// still short), and each reader gets its bytes.
TEST_P(EndpointTest, WholeBufferReadsOnManyStreamsShareASmallConnectionWindow) {
  run_coroutine([this]() -> asio::awaitable<void> {
    TransportConfig small;
    small.connection_receive_window = 256 * 1024;
    small.stream_receive_window = 256 * 1024;
    auto link = co_await linked(small);
    CO_ASSERT_OK(link);
    auto& [server, client, dialled, accepted] = *link;
    auto executor = co_await asio::this_coro::executor;

    // Static, so the nested coroutines can use both constants without capturing them.
    static constexpr int kStreams = 16;
    static constexpr std::size_t kSize = 64 * 1024;  // sixteen of them: four times the window
    // All sixteen streams are opened and given a writer before the first is accepted, so they
    // compete for the one window from the start.
    for (int i = 0; i < kStreams; ++i) {
      auto stream = co_await dialled.open_bi();
      CO_ASSERT_OK(stream);
      spawn_writer(executor, std::move(stream->send),
                   pattern(kSize, static_cast<std::uint32_t>(i)));
    }
    struct Progress {
      std::mutex mutex;
      detail::WaitList waiters;
      int finished = 0;
      int matched = 0;
    };
    auto progress = std::make_shared<Progress>();
    asio::steady_timer bound(executor, 20s);
    auto accept_and_read = [&]() -> asio::awaitable<void> {
      for (int i = 0; i < kStreams; ++i) {
        auto incoming = co_await accepted.accept_bi();
        CO_ASSERT_OK(incoming);
        // Each reader owns its receiving half and reads on its own. The matching sending half
        // stays in the local result and is dropped at the end of the iteration, which finishes
        // that direction.
        asio::co_spawn(
            executor,
            [recv = std::make_shared<RecvStream>(std::move(incoming->recv)),
             progress]() -> asio::awaitable<void> {
              std::string got(kSize, '\0');
              auto read =
                  co_await recv->read_exact({reinterpret_cast<uint8_t*>(got.data()), got.size()});
              bool same = false;
              // A reader does not know which writer it was paired with, so it compares its bytes
              // with the pattern of each seed from 0 to 15 and stops at the first match. A failed
              // read skips the comparison and counts as unmatched.
              for (std::uint32_t seed = 0; read && seed < kStreams && !same; ++seed) {
                same = got == pattern(kSize, seed);
              }
              std::lock_guard lock(progress->mutex);
              ++progress->finished;
              if (same) ++progress->matched;
              progress->waiters.notify_all();
            },
            asio::detached);
      }
      for (;;) {
        {
          std::lock_guard lock(progress->mutex);
          if (progress->finished == kStreams) break;
        }
        co_await progress->waiters.wait(progress->mutex,
                                        [&] { return progress->finished == kStreams; });
      }
    };
    auto outcome = co_await (accept_and_read() || bound.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) {
      // Still needed after the time-out: the readers are detached, so the cancelled wait does not
      // end them and they may be updating the counts.
      std::lock_guard lock(progress->mutex);
      ADD_FAILURE() << "the readers stalled with " << progress->finished << " of " << kStreams
                    << " done: the peer ran out of connection credit";
    } else {
      EXPECT_EQ(progress->matched, kStreams);
    }
    co_await client.close();
    co_await server.close();
  });
}

// A stream dropped unread after its peer finished it still gives its bytes' credit back to the
// connection: a peer whose finished streams go unread (answers nobody waits for any more) would
// otherwise use up a small connection window and stall every other stream.
TEST_P(EndpointTest, DroppingAFinishedStreamUnreadGivesItsCreditBack) {
  run_coroutine([this]() -> asio::awaitable<void> {
    TransportConfig small;
    small.connection_receive_window = 64 * 1024;
    small.stream_receive_window = 64 * 1024;
    auto link = co_await linked(small);
    CO_ASSERT_OK(link);
    auto& [server, client, dialled, accepted] = *link;
    auto executor = co_await asio::this_coro::executor;
    // A control stream: its byte after each finished stream tells that the stream's bytes and
    // its end arrived (datagrams on loopback arrive in the order they left).
    auto control = co_await dialled.open_bi();
    CO_ASSERT_OK(control);
    // A stream reaches accept_bi only once something was sent on it. Sending and accepting the
    // control stream first also means that the accepts in the loop return the data streams.
    CO_ASSERT_OK(co_await control->send.write_all("c"sv));
    auto control_in = co_await accepted.accept_bi();
    CO_ASSERT_OK(control_in);
    std::array<uint8_t, 1> mark{};
    CO_ASSERT_OK(co_await control_in->recv.read_exact(mark));

    constexpr int kStreams = 32;  // 8 KiB each: four times the window
    const std::string data = pattern(8 * 1024, 3);
    // Eight streams of 8 KiB make up the whole 64 KiB window, so if dropped streams kept their
    // credit the loop would stall long before its 32 rounds are over.
    for (int i = 0; i < kStreams; ++i) {
      auto stream = co_await dialled.open_bi();
      CO_ASSERT_OK(stream);
      CO_ASSERT_OK(co_await stream->send.write_all(data));
      CO_ASSERT_OK(stream->send.finish());
      CO_ASSERT_OK(co_await control->send.write_all("c"sv));
      asio::steady_timer bound(executor, 10s);
      // The lambda captures by reference and is a temporary; it lives until the end of the full
      // co_await expression, so its captures stay valid while the coroutine is suspended.
      auto arrived = co_await ([&]() -> asio::awaitable<Result<BiStream>> {
        auto incoming = co_await accepted.accept_bi();
        if (!incoming) co_return incoming;
        // Only one byte is read, which leaves 8191 of the 8192 unread when the stream is dropped.
        std::array<uint8_t, 1> first{};
        auto read = co_await incoming->recv.read_exact(first);
        if (!read) co_return read.error();
        // Waiting for the mark puts the drop after the arrival of the stream's end. Dropping
        // earlier would test a stream still being received, where the peer is told to stop.
        auto marked = co_await control_in->recv.read_exact(mark);
        if (!marked) co_return marked.error();
        co_return incoming;
      }() || bound.async_wait(asio::use_awaitable));
      if (arrived.index() == 1) {
        ADD_FAILURE() << "stream " << i << " stalled: the dropped streams kept the credit";
        // Leaves the loop instead of the test, so both endpoints are still closed below.
        break;
      }
      CO_ASSERT_OK(std::get<0>(arrived));
      // Dropped here with the rest of its bytes unread.
    }
    co_await client.close();
    co_await server.close();
  });
}

TEST_P(EndpointTest, ThePeerSeesTheCloseCodeAndReason) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto link = co_await linked();
    CO_ASSERT_OK(link);
    auto& [server, client, dialled, accepted] = *link;
    // Opened before the close so that there is a stream whose read can be checked afterwards.
    auto waiting = co_await accepted.open_bi();
    CO_ASSERT_OK(waiting);

    dialled.close(42, "done here");
    CloseReason seen = co_await accepted.closed();
    // The code and reason cross unchanged, while the kind depends on the side: closed_by_peer here
    // and closed_locally for the caller of close().
    EXPECT_EQ(seen, (CloseReason{CloseKind::closed_by_peer, 42, "done here"}));
    EXPECT_EQ(accepted.close_reason(), seen);
    EXPECT_EQ(dialled.close_reason(), (CloseReason{CloseKind::closed_locally, 42, "done here"}));

    // Every operation on the closed connection fails, naming the close.
    std::vector<uint8_t> buffer(10);
    auto read = co_await waiting->recv.read_some(buffer);
    CO_ASSERT_TRUE(!read);
    EXPECT_NE(read.error().message().find("done here"), std::string::npos) << read.error();
    auto opened = co_await accepted.open_bi();
    EXPECT_FALSE(opened.has_value());
    auto next = co_await accepted.accept_bi();
    EXPECT_FALSE(next.has_value());
    co_await client.close();
    co_await server.close();
  });
}

TEST_P(EndpointTest, DroppingTheLastHandleDeliversWhatWasSentThenCloses) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto server = co_await bind();
    CO_ASSERT_OK(server);
    auto client = co_await bind();
    CO_ASSERT_OK(client);
    // Below the default 4 MiB send buffer, so with the defaults write_all can complete before the
    // server has accepted anything, and much of the data may still be unsent when the handles go.
    const std::string data = pattern(3u << 20, 3);
    {
      auto dialled = co_await client->connect(server->address(), kAlpn);
      CO_ASSERT_OK(dialled);
      auto stream = co_await dialled->open_bi();
      CO_ASSERT_OK(stream);
      CO_ASSERT_OK(co_await stream->send.write_all(data));
      CO_ASSERT_OK(stream->send.finish());
    }  // connection and stream handles dropped here
    // Accepting starts only after the client's handles are gone, so the data has to be delivered
    // by the connection without them. The client endpoint stays open until the end, since closing
    // it would close the connection as well.
    auto accepted = co_await server->accept();
    CO_ASSERT_OK(accepted);
    auto incoming = co_await accepted->accept_bi();
    CO_ASSERT_OK(incoming);
    auto received = co_await incoming->recv.read_to_end(data.size());
    CO_ASSERT_OK(received);
    // Compared as a boolean so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(*received == data);
    CloseReason reason = co_await accepted->closed();
    EXPECT_EQ(reason.kind, CloseKind::closed_by_peer);
    EXPECT_EQ(reason.code, 0u);
    co_await client->close();
    co_await server->close();
  });
}

TEST_P(EndpointTest, ReportsEarlyEndsResetsStopsAndOverlongStreams) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto link = co_await linked();
    CO_ASSERT_OK(link);
    auto& [server, client, dialled, accepted] = *link;

    // Early end: 5 bytes and a finish where 8 are expected.
    {
      auto stream = co_await dialled.open_bi();
      CO_ASSERT_OK(stream);
      CO_ASSERT_OK(co_await stream->send.write_all("12345"sv));
      CO_ASSERT_OK(stream->send.finish());
      EXPECT_TRUE(stream->send.finish().has_value());  // finishing twice is fine
      auto incoming = co_await accepted.accept_bi();
      CO_ASSERT_OK(incoming);
      std::array<uint8_t, 8> header{};
      auto read = co_await incoming->recv.read_exact(header);
      CO_ASSERT_TRUE(!read);
      EXPECT_NE(read.error().message().find("ended after 5 of 8 bytes"), std::string::npos)
          << read.error();
      // Finishing again is accepted, but writing after a finish must fail.
      auto write = co_await stream->send.write_all("more"sv);
      EXPECT_FALSE(write.has_value());
    }
    // Over the cap of read_to_end.
    {
      auto stream = co_await dialled.open_bi();
      CO_ASSERT_OK(stream);
      CO_ASSERT_OK(co_await stream->send.write_all(std::string(100, 'x')));
      CO_ASSERT_OK(stream->send.finish());
      auto incoming = co_await accepted.accept_bi();
      CO_ASSERT_OK(incoming);
      // One byte under the 100 that were sent, to test the edge of the limit.
      auto read = co_await incoming->recv.read_to_end(99);
      CO_ASSERT_TRUE(!read);
      EXPECT_NE(read.error().message().find("exceeds the limit of 99 bytes"), std::string::npos)
          << read.error();
    }
    // Reset by the sender: the reader learns the code.
    {
      auto stream = co_await dialled.open_bi();
      CO_ASSERT_OK(stream);
      CO_ASSERT_OK(co_await stream->send.write_all("partial"sv));
      auto incoming = co_await accepted.accept_bi();
      CO_ASSERT_OK(incoming);
      stream->send.reset(7);
      // The stream was never finished, so the seven bytes of "partial" must not be returned as if
      // they were the whole content.
      auto read = co_await incoming->recv.read_to_end(1000);
      CO_ASSERT_TRUE(!read);
      EXPECT_NE(read.error().message().find("reset by peer (code 7)"), std::string::npos)
          << read.error();
    }
    // Stopped by the reader: the writer learns the code.
    {
      auto stream = co_await dialled.open_bi();
      CO_ASSERT_OK(stream);
      CO_ASSERT_OK(co_await stream->send.write_all("hello"sv));
      auto incoming = co_await accepted.accept_bi();
      CO_ASSERT_OK(incoming);
      incoming->recv.stop(9);
      // Starts as a success so that the loop is entered. The stop takes time to reach the writer,
      // and until then writes may still succeed into the buffer; the deadline ends the loop if
      // they keep succeeding.
      Result<void> write = base::ok();
      auto deadline = std::chrono::steady_clock::now() + 5s;
      while (write && std::chrono::steady_clock::now() < deadline) {
        write = co_await stream->send.write_all(std::string(64 * 1024, 'y'));
      }
      CO_ASSERT_TRUE(!write);
      EXPECT_NE(write.error().message().find("stopped by peer"), std::string::npos)
          << write.error();
    }
    co_await client.close();
    co_await server.close();
  });
}

TEST_P(EndpointTest, OpeningWaitsForThePeersStreamLimit) {
  run_coroutine([this]() -> asio::awaitable<void> {
    TransportConfig limited;
    limited.max_concurrent_bidi_streams = 2;
    auto link = co_await linked(limited);
    CO_ASSERT_OK(link);
    auto& [server, client, dialled, accepted] = *link;

    auto first = co_await dialled.open_bi();
    CO_ASSERT_OK(first);
    auto second = co_await dialled.open_bi();
    CO_ASSERT_OK(second);
    asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
    // Neither of the two open streams has carried a byte, so opening alone uses up the limit. When
    // the timer wins, the pending open is cancelled.
    auto third = co_await (dialled.open_bi() || timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(third.index(), 1u) << "a third stream opened beyond the peer's limit of 2";

    // The first stream ends in both directions; its credit lets the third one open.
    CO_ASSERT_OK(co_await first->send.write_all("a"sv));
    CO_ASSERT_OK(first->send.finish());
    auto incoming = co_await accepted.accept_bi();
    CO_ASSERT_OK(incoming);
    CO_ASSERT_OK(co_await incoming->recv.read_to_end(10));
    CO_ASSERT_OK(incoming->send.finish());
    // Reading the acceptor's finish confirms that both directions have ended; a stream that is
    // done in one direction only still counts as open.
    CO_ASSERT_OK(co_await first->recv.read_to_end(10));
    asio::steady_timer bound(co_await asio::this_coro::executor, 5s);
    auto opened = co_await (dialled.open_bi() || bound.async_wait(asio::use_awaitable));
    CO_ASSERT_TRUE(opened.index() == 0);
    EXPECT_TRUE(std::get<0>(opened).has_value());
    co_await client.close();
    co_await server.close();
  });
}

TEST_P(EndpointTest, IdleTimeOutClosesTheConnectionOfAVanishedPeer) {
  run_coroutine([this]() -> asio::awaitable<void> {
    TransportConfig quick;
    quick.idle_timeout = 400ms;
    quick.keep_alive_interval = 100ms;
    auto link = co_await linked(quick, quick);
    CO_ASSERT_OK(link);
    auto& [server, client, dialled, accepted] = *link;

    // Keep-alive holds a quiet connection open well past the idle time-out.
    co_await pause(1200ms);
    EXPECT_FALSE(dialled.close_reason().has_value());
    EXPECT_FALSE(accepted.close_reason().has_value());

    auto vanished_at = std::chrono::steady_clock::now();
    transport_.vanish(server);
    asio::steady_timer bound(co_await asio::this_coro::executor, 5s);
    auto outcome = co_await (dialled.closed() || bound.async_wait(asio::use_awaitable));
    auto elapsed = std::chrono::steady_clock::now() - vanished_at;
    CO_ASSERT_TRUE(outcome.index() == 0);
    EXPECT_EQ(std::get<0>(outcome).kind, CloseKind::timed_out) << std::get<0>(outcome);
    // The idle clock runs from the last thing heard, which may be up to one ping interval before
    // the peer vanished: 400 ms less 100 ms gives 300 ms.
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, quick.idle_timeout + 1s);
    co_await client.close();
    co_await server.close();
  });
}

TEST_P(EndpointTest, GracefulCloseEndsAcceptAndTellsPeers) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto link = co_await linked();
    CO_ASSERT_OK(link);
    auto& [server, client, dialled, accepted] = *link;

    auto executor = co_await asio::this_coro::executor;
    auto accept_failed = std::make_shared<std::atomic<bool>>(false);
    // The coroutine holds its own copy of the endpoint handle and a share of the flag, so neither
    // depends on this scope. Whether its accept is already waiting or starts after the close, it
    // must fail.
    asio::co_spawn(
        executor,
        [server = server, accept_failed]() mutable -> asio::awaitable<void> {
          auto next = co_await server.accept();
          accept_failed->store(!next.has_value());
        },
        asio::detached);
    co_await server.close();
    EXPECT_TRUE(server.is_closed());
    // The peer learns of the close from the network and so has to be waited for, whereas the
    // server's own connection has its reason as soon as close() returns.
    CloseReason seen = co_await dialled.closed();
    EXPECT_EQ(seen.kind, CloseKind::closed_by_peer);
    EXPECT_EQ(seen.reason, "endpoint closing");
    EXPECT_EQ(accepted.close_reason()->kind, CloseKind::closed_locally);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polled because the detached coroutine stores its result in its own time, possibly after
    // close() has returned.
    while (!accept_failed->load() && std::chrono::steady_clock::now() < deadline) {
      co_await pause(10ms);
    }
    EXPECT_TRUE(accept_failed->load());
    auto again = co_await client.connect(server.address(), kAlpn, {200ms});
    EXPECT_FALSE(again.has_value());
    co_await server.close();  // idempotent
    co_await client.close();
  });
}

// Runs each test above once per name and uses the name as the suffix, as in
// Transports/EndpointTest.ThePeerSeesTheCloseCodeAndReason/quic. GoogleTest accepts only letters,
// digits and underscores there, so a new transport name has to keep to them.
INSTANTIATE_TEST_SUITE_P(Transports, EndpointTest, ::testing::Values("memory", "quic"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace varmello::net
