#include "net/udp_socket_internal.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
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

}  // namespace
}  // namespace varmello::net::detail
