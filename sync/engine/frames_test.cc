#include "sync/engine/frames.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/net_test_support.h"
#include "sync/engine/frame_watchdog.h"
#include "sync/engine/stream_pair_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Frames gathered into one buffer read back one by one, exactly as if written one at a time.
TEST(Frames, GatheredFramesReadBackOneByOne) {
  run_coroutine([]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pipe = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pipe);
    ControlMsg request_message = control::RequestFileFrom{"d/ä.txt", 7, std::string(64, 'a')};
    ControlMsg end_message = control::FileEnd{};
    std::string payload = std::string("\0\x01binary", 8) + std::string(70'000, 'y');
    std::string gathered;
    append_control(gathered, request_message);
    append_frame(gathered, kDataFrameTag, payload);
    append_frame(gathered, kDataFrameTag, "");
    append_control(gathered, end_message);
    CO_ASSERT_OK(co_await write_frames(pipe->near->send, gathered));

    auto request = co_await recv_control(pipe->far->recv);
    CO_ASSERT_OK(request);
    EXPECT_EQ(*request, request_message);
    auto data = co_await read_frame(pipe->far->recv);
    CO_ASSERT_OK(data);
    EXPECT_EQ(data->tag, kDataFrameTag);
    EXPECT_EQ(data->payload, payload);
    auto empty = co_await read_frame(pipe->far->recv);
    CO_ASSERT_OK(empty);
    EXPECT_EQ(empty->tag, kDataFrameTag);
    EXPECT_TRUE(empty->payload.empty());
    auto end = co_await recv_control(pipe->far->recv);
    CO_ASSERT_OK(end);
    EXPECT_EQ(*end, end_message);
  });
}

// Payloads of every size class, back to back, read back with exactly their bytes: the sizes
// around the short-string room and its doubling (where a reserved payload is given more room
// than asked for) as well as large ones.
TEST(Frames, EachPayloadReadsBackWithExactlyItsBytes) {
  run_coroutine([]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pipe = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pipe);
    const std::vector<std::size_t> sizes = {1,  15, 16,  17,     20,      29,
                                            31, 33, 100, 70'000, 262'144, kMaxDataFrame};
    std::vector<std::string> payloads;
    std::string gathered;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::string payload(sizes[i], static_cast<char>('a' + i));
      payload.back() = '#';
      append_frame(gathered, kDataFrameTag, payload);
      payloads.push_back(std::move(payload));
    }
    auto read_all = [&]() -> asio::awaitable<base::Result<std::vector<std::string>>> {
      std::vector<std::string> got;
      for (std::size_t i = 0; i < payloads.size(); ++i) {
        auto frame = co_await read_frame(pipe->far->recv);
        if (!frame) co_return std::unexpected(frame.error());
        got.push_back(std::move(frame->payload));
      }
      co_return got;
    };
    // Written and read at once: the stream's flow control holds the writer until it is read.
    auto [written, read_back] = co_await (write_frames(pipe->near->send, gathered) && read_all());
    CO_ASSERT_OK(written);
    CO_ASSERT_OK(read_back);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(read_back->at(i).size(), sizes[i]);
      EXPECT_TRUE(read_back->at(i) == payloads[i]) << "payload of " << sizes[i] << " bytes";
    }
  });
}

TEST(Frames, CarryControlMessagesAndDataBackToBack) {
  run_coroutine([]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pipe = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pipe);
    // Messages are named before they are sent: g++ 12 destroys a temporary in a co_await
    // expression twice.
    ControlMsg request_message = control::RequestFile{"a.txt"};
    ControlMsg end_message = control::FileEnd{};
    CO_ASSERT_OK(co_await send_control(pipe->near->send, request_message));
    std::string chunk(kMaxDataFrame, 'x');
    CO_ASSERT_OK(co_await write_frame(pipe->near->send, kDataFrameTag, bytes_of(chunk)));
    CO_ASSERT_OK(co_await send_control(pipe->near->send, end_message));

    auto request = co_await recv_control(pipe->far->recv);
    CO_ASSERT_OK(request);
    EXPECT_EQ(*request, request_message);
    auto data = co_await read_frame(pipe->far->recv);
    CO_ASSERT_OK(data);
    EXPECT_EQ(data->tag, kDataFrameTag);
    EXPECT_EQ(data->payload.size(), kMaxDataFrame);
    auto end = co_await recv_control(pipe->far->recv);
    CO_ASSERT_OK(end);
    EXPECT_EQ(*end, end_message);

    // A control frame of exactly 16 MiB is read (it fails only as JSON).
    // Written and read at once: the stream's flow control holds the writer until it is read.
    std::string big(kMaxControlFrame, ' ');
    auto [written, at_limit] =
        co_await (write_frame(pipe->near->send, kControlFrameTag, bytes_of(big)) &&
                  read_frame(pipe->far->recv));
    CO_ASSERT_OK(written);
    CO_ASSERT_OK(at_limit);
    EXPECT_EQ(at_limit->payload.size(), kMaxControlFrame);
  });
}

TEST(Frames, RefusalsCarryTheirTexts) {
  struct Case {
    std::array<std::uint8_t, 5> header;
    bool as_control;
    const char* message;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 9}, false, "Unknown frame tag: 0"},
      {{3, 0xff, 0xff, 0xff, 0xff}, false, "Unknown frame tag: 3"},
      {{1, 0x01, 0x00, 0x00, 0x01}, false, "Frame length 16777217 exceeds maximum 16777216"},
      {{2, 0x00, 0x10, 0x00, 0x01}, false, "Frame length 1048577 exceeds maximum 1048576"},
      {{2, 0, 0, 0, 0}, true, "Expected control frame (0x01), got 0x02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    run_coroutine([&]() -> asio::awaitable<void> {
      net::MemoryNetwork network;
      auto pipe = co_await test_support::open_stream_pair(network);
      CO_ASSERT_OK(pipe);
      CO_ASSERT_OK(co_await pipe->near->send.write_all(std::span<const std::uint8_t>(c.header)));
      base::Error error = base::Error::internal("");
      if (c.as_control) {
        auto read = co_await recv_control(pipe->far->recv);
        CO_ASSERT_TRUE(!read);
        error = read.error();
      } else {
        auto read = co_await read_frame(pipe->far->recv);
        CO_ASSERT_TRUE(!read);
        error = read.error();
      }
      EXPECT_EQ(error.message(), c.message);
    });
  }
}

TEST(Frames, StalledPeersTimeOut) {
  run_coroutine([]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pipe = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pipe);
    FrameTimeouts short_wait{50ms};
    auto header = co_await read_frame(pipe->far->recv, short_wait);
    CO_ASSERT_TRUE(!header);
    EXPECT_EQ(header.error().message(), "Timed out reading frame header from peer");
  });
  run_coroutine([]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pipe = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pipe);
    std::array<std::uint8_t, 7> partial = {2, 0, 0, 0, 10, 'a', 'b'};
    CO_ASSERT_OK(co_await pipe->near->send.write_all(std::span<const std::uint8_t>(partial)));
    auto payload = co_await read_frame(pipe->far->recv, FrameTimeouts{50ms});
    CO_ASSERT_TRUE(!payload);
    EXPECT_EQ(payload.error().message(), "Timed out reading frame payload from peer");
  });
}

// Built outside the coroutine: g++ 12 mishandles the captures of a lambda made inside one.
std::function<void()> closer_of(net::Connection connection) {
  return [connection]() mutable { connection.close(0, "frame time-out"); };
}

asio::awaitable<base::Result<void>> send_after(net::SendStream& send,
                                               std::chrono::milliseconds delay, std::string body) {
  asio::steady_timer pause(co_await asio::this_coro::executor, delay);
  co_await pause.async_wait(asio::use_awaitable);
  co_return co_await write_frame(send, kDataFrameTag, bytes_of(body));
}

// Under a session's watchdog: the time-out bounds each operation, not the whole session, and a
// late operation ends the connection.
TEST(Frames, AWatchdogBoundsEachOperationAndEndsTheConnectionOfALateOne) {
  run_coroutine([]() -> asio::awaitable<void> {
    net::MemoryNetwork network;
    auto pipe = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(pipe);
    auto executor = co_await asio::this_coro::executor;
    net::Connection far_connection = pipe->connections[1];
    FrameTimeouts watched{150ms};
    watched.watchdog = FrameWatchdog::start(executor, watched.per_frame, closer_of(far_connection));
    FrameWatchdogStop stop(watched.watchdog);

    // Four frames 60 ms apart: 240 ms in all, each read well within its 150 ms.
    for (int i = 0; i < 4; ++i) {
      std::string body = "frame " + std::to_string(i);
      auto sending = send_after(pipe->near->send, 60ms, body);
      auto reading = read_frame(pipe->far->recv, watched);
      auto both = co_await (std::move(sending) && std::move(reading));
      CO_ASSERT_OK(std::get<0>(both));
      CO_ASSERT_OK(std::get<1>(both));
      EXPECT_EQ(std::get<1>(both)->payload, body);
    }
    EXPECT_FALSE(watched.watchdog->expired());
    EXPECT_FALSE(far_connection.close_reason());

    // A peer that stops sending: the read fails with the time-out's text, the connection ends.
    auto stalled = co_await read_frame(pipe->far->recv, watched);
    CO_ASSERT_TRUE(!stalled);
    EXPECT_EQ(stalled.error().message(), "Timed out reading frame header from peer");
    EXPECT_TRUE(watched.watchdog->expired());
    EXPECT_TRUE(far_connection.close_reason());
  });
}

}  // namespace
}  // namespace varmello::sync
