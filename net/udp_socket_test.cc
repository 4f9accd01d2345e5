#include "net/udp_socket_internal.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace varmello::net::detail {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<UdpSocket> bind_loopback(boost::asio::io_context& io) {
  auto socket = UdpSocket::bind(io.get_executor(), SocketAddress::loopback_v4());
  EXPECT_TRUE(socket) << socket.error();
  return *socket;
}

// The datagrams `socket` holds, read until `count` arrived or two seconds passed.
std::vector<std::string> receive(UdpSocket& socket, std::size_t count) {
  std::vector<std::string> received;
  std::vector<uint8_t> buffer(70'000);
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
    auto datagram = socket.try_receive(buffer);
    if (!datagram) {
      ADD_FAILURE() << datagram.error();
      break;
    }
    if (*datagram) received.emplace_back(buffer.begin(), buffer.begin() + (*datagram)->size);
  }
  return received;
}

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(UdpSocketTest, SendAllDeliversEveryDatagramInOrderAcrossCalls) {
  boost::asio::io_context io;
  auto sender = bind_loopback(io);
  auto receiver = bind_loopback(io);
  RawAddress to = to_raw(receiver->local_address(), sender->family());
  // More than one sendmmsg call takes, of several sizes up to a loopback-sized datagram.
  std::vector<std::string> payloads;
  for (int i = 0; i < 150; ++i) {
    payloads.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i * 397), 'x'));
  }
  std::vector<OutgoingDatagram> batch;
  for (const auto& payload : payloads) batch.push_back({&to, bytes_of(payload)});
  ASSERT_TRUE(sender->send_all(batch));
  EXPECT_EQ(receive(*receiver, payloads.size()), payloads);
}

// Sends come from the connections' threads while close() runs on the socket's strand. Every
// send either goes out or fails with the socket closed, and once close() has run none succeeds
// (a send that read the descriptor's number before the close would write through whatever file
// the kernel gives that number next).
TEST(UdpSocketTest, SendsFromOtherThreadsDuringCloseEndWithTheClose) {
  boost::asio::io_context io;
  auto sender = bind_loopback(io);
  auto receiver = bind_loopback(io);
  RawAddress to = to_raw(receiver->local_address(), sender->family());
  const std::string payload(1000, 'q');
  std::atomic<bool> closed{false};
  std::atomic<int> sent_after_close{0};
  std::atomic<int> attempts{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      std::vector<OutgoingDatagram> batch(8, OutgoingDatagram{&to, bytes_of(payload)});
      for (;;) {
        bool was_closed = closed.load();
        bool ok = attempts.fetch_add(1) % 2 == 0 ? bool(sender->send(to, bytes_of(payload)))
                                                 : bool(sender->send_all(batch));
        if (was_closed) {
          if (ok) ++sent_after_close;
          return;
        }
      }
    });
  }
  while (attempts.load() < 200) std::this_thread::yield();
  sender->close();
  io.run();
  closed = true;
  for (auto& thread : senders) thread.join();
  EXPECT_EQ(sent_after_close.load(), 0);
}

TEST(UdpSocketTest, SendAllSkipsARefusedDatagramAndSendsTheRest) {
  boost::asio::io_context io;
  auto sender = bind_loopback(io);
  auto first = bind_loopback(io);
  auto second = bind_loopback(io);
  RawAddress to_first = to_raw(first->local_address(), sender->family());
  RawAddress to_second = to_raw(second->local_address(), sender->family());
  // Larger than any UDP datagram: the kernel refuses it (EMSGSIZE) in the middle of the batch.
  std::string oversized(66'000, 'o');
  std::vector<std::string> payloads = {"one", "two", "three"};
  std::vector<OutgoingDatagram> batch = {{&to_first, bytes_of(payloads[0])},
                                         {&to_second, bytes_of(oversized)},
                                         {&to_second, bytes_of(payloads[1])},
                                         {&to_first, bytes_of(payloads[2])}};
  auto sent = sender->send_all(batch);
  EXPECT_FALSE(sent);
  EXPECT_EQ(receive(*first, 2), (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(receive(*second, 1), (std::vector<std::string>{"two"}));
}

// Runs of equal-sized datagrams to one address leave as segmented sends; whatever the sizes and
// destinations, each receiver gets exactly its datagrams, in order, as separate datagrams.
TEST(UdpSocketTest, SendAllSegmentsRunsAndEveryDatagramArrivesAsSent) {
  struct Case {
    std::string name;
    std::vector<std::size_t> sizes;  // of the datagrams to the first receiver
    bool interleave;                 // every other datagram goes to the second receiver
  };
  std::vector<Case> cases = {
      {"one long run", std::vector<std::size_t>(100, 1452), false},
      {"a shorter last datagram ends a run", {1452, 1452, 1452, 700, 1452, 1452}, false},
      {"a larger datagram starts a new run", {1200, 1200, 1452, 1452, 1452, 9000, 9000}, false},
      {"more than a segmented send carries", std::vector<std::size_t>(200, 1000), false},
      {"destinations alternate", std::vector<std::size_t>(40, 1452), true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    boost::asio::io_context io;
    auto sender = bind_loopback(io);
    auto first = bind_loopback(io);
    auto second = bind_loopback(io);
    RawAddress to_first = to_raw(first->local_address(), sender->family());
    RawAddress to_second = to_raw(second->local_address(), sender->family());
    std::vector<std::string> payloads;
    for (std::size_t i = 0; i < test.sizes.size(); ++i) {
      std::string payload = std::to_string(i) + ":";
      payload.resize(test.sizes[i], static_cast<char>('a' + i % 26));
      payloads.push_back(std::move(payload));
    }
    std::vector<std::string> expected_first, expected_second;
    std::vector<OutgoingDatagram> batch;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      bool to_other = test.interleave && i % 2 == 1;
      batch.push_back({to_other ? &to_second : &to_first, bytes_of(payloads[i])});
      (to_other ? expected_second : expected_first).push_back(payloads[i]);
    }
    ASSERT_TRUE(sender->send_all(batch));
    EXPECT_EQ(receive(*first, expected_first.size()), expected_first);
    EXPECT_EQ(receive(*second, expected_second.size()), expected_second);
    if (test.interleave) {
      EXPECT_EQ(sender->segmented_sends(), 0u);
    } else {
      EXPECT_GT(sender->segmented_sends(), 0u);
    }
  }
}

// A socket that refuses a segmented send (as on a device without checksum offload) sends that
// run datagram by datagram, and every later one too, without trying again.
TEST(UdpSocketTest, ARefusedSegmentedSendFallsBackToSingleDatagramsForGood) {
  boost::asio::io_context io;
  auto sender = bind_loopback(io);
  auto receiver = bind_loopback(io);
  RawAddress to = to_raw(receiver->local_address(), sender->family());
  std::vector<std::string> payloads;
  for (int i = 0; i < 30; ++i) payloads.push_back(std::to_string(i) + std::string(1300, 'r'));
  // A single datagram first: the refusal comes at the first segmented message, after it.
  std::string lone = "lone";
  std::vector<OutgoingDatagram> batch = {{&to, bytes_of(lone)}};
  for (const auto& payload : payloads) batch.push_back({&to, bytes_of(payload)});
  std::vector<std::string> expected = {lone};
  expected.insert(expected.end(), payloads.begin(), payloads.end());
  sender->refuse_segmentation_for_testing();
  ASSERT_TRUE(sender->send_all(batch));
  EXPECT_EQ(receive(*receiver, expected.size()), expected);
  EXPECT_FALSE(sender->segmentation_enabled());
  ASSERT_TRUE(sender->send_all(batch));
  EXPECT_EQ(receive(*receiver, expected.size()), expected);
  EXPECT_EQ(sender->segmented_sends(), 0u);
}

// A socket that lets the kernel coalesce what it receives reports each buffer's datagram size,
// so that the datagrams of a segmented send can be told apart again.
TEST(UdpSocketTest, CoalescedReceivesKeepTheDatagramsBoundaries) {
  boost::asio::io_context io;
  auto sender = bind_loopback(io);
  UdpSocketOptions options;
  options.coalesce_receives = true;
  auto bound = UdpSocket::bind(io.get_executor(), SocketAddress::loopback_v4(), options);
  ASSERT_TRUE(bound) << bound.error();
  auto receiver = *bound;
  RawAddress to = to_raw(receiver->local_address(), sender->family());
  std::vector<std::string> payloads;
  for (int i = 0; i < 44; ++i) payloads.push_back(std::to_string(i) + std::string(1450, 'g'));
  payloads.push_back("short last one");
  std::vector<OutgoingDatagram> batch;
  for (const auto& payload : payloads) batch.push_back({&to, bytes_of(payload)});
  ASSERT_TRUE(sender->send_all(batch));

  std::vector<std::vector<uint8_t>> storage(4, std::vector<uint8_t>(70'000));
  std::vector<std::span<uint8_t>> buffers(storage.begin(), storage.end());
  std::vector<ReceivedDatagram> received(storage.size());
  std::vector<std::string> datagrams;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (datagrams.size() < payloads.size() && std::chrono::steady_clock::now() < deadline) {
    auto count = receiver->try_receive_batch(buffers, received);
    ASSERT_TRUE(count) << count.error();
    for (std::size_t i = 0; i < *count; ++i) {
      std::size_t size = received[i].size;
      std::size_t segment = received[i].segment_size == 0 ? size : received[i].segment_size;
      for (std::size_t offset = 0; offset < size; offset += segment) {
        auto begin = storage[i].begin() + static_cast<std::ptrdiff_t>(offset);
        datagrams.emplace_back(
            begin, begin + static_cast<std::ptrdiff_t>(std::min(segment, size - offset)));
      }
    }
  }
  EXPECT_EQ(datagrams, payloads);
}

}  // namespace
}  // namespace varmello::net::detail
