/*
 * Runs the echo half of the endpoint tests as detached coroutines: an accept loop spawns one
 * coroutine per connection, which spawns one per stream. A level ends when its own accept or read
 * fails, and nobody waits for it. The client half writes and reads one stream at the same time and
 * hands back the echo. The raw peer bypasses the endpoint code and talks to it through plain,
 * blocking socket calls.
 */
#include "net/net_test_support.h"

#include <boost/asio/detached.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <memory>

namespace varmello::net::testing {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> echo_stream(BiStream stream) {
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    auto count = co_await stream.recv.read_some(buffer);
    // A read error and the end of the stream leave the loop the same way, so the send side is
    // finished in both cases.
    if (!count || *count == 0) break;
    auto written = co_await stream.send.write_all(std::span(buffer.data(), *count));
    if (!written) co_return;
  }
  (void)stream.send.finish();
}

asio::awaitable<void> echo_connection(asio::any_io_executor executor, Connection connection) {
  for (;;) {
    auto stream = co_await connection.accept_bi();
    if (!stream) co_return;
    // Detached, so a slow stream does not hold up accepting the next one.
    asio::co_spawn(executor, echo_stream(std::move(*stream)), asio::detached);
  }
}

asio::awaitable<void> accept_loop(asio::any_io_executor executor, Endpoint server) {
  for (;;) {
    auto connection = co_await server.accept();
    if (!connection) co_return;
    asio::co_spawn(executor, echo_connection(executor, *connection), asio::detached);
  }
}

asio::awaitable<void> write_and_finish(std::shared_ptr<SendStream> send, std::string data) {
  auto written = co_await send->write_all(data);
  if (written) (void)send->finish();
}

}  // namespace

void spawn_echo_server(asio::any_io_executor executor, Endpoint server) {
  asio::co_spawn(executor, accept_loop(executor, std::move(server)), asio::detached);
}

void spawn_echo_connection(asio::any_io_executor executor, Connection connection) {
  asio::co_spawn(executor, echo_connection(executor, std::move(connection)), asio::detached);
}

asio::awaitable<base::Result<std::string>> echo_round_trip(Connection connection,
                                                           std::string data) {
  CO_TRY_ASSIGN(auto stream, co_await connection.open_bi());
  auto executor = co_await asio::this_coro::executor;
  // Shared because the writer below runs on its own and may still be using the send half when this
  // coroutine returns.
  auto send = std::make_shared<SendStream>(std::move(stream.send));
  // Taken before `data` is moved into the writer.
  std::size_t size = data.size();
  // Writing has to overlap with reading: the server echoes while it receives, so with a payload
  // larger than the flow-control windows both sides would block if we read only after the last
  // write.
  asio::co_spawn(executor, write_and_finish(send, std::move(data)), asio::detached);
  co_return co_await stream.recv.read_to_end(size + 1024);
}

std::string test_pattern(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  // Unsigned arithmetic wraps modulo 2^32. Seed 0 starts at state 1, and the first step gives
  // 1103527590, whose top byte is 65, so the pattern begins with 'A'.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& c : data) {
    state = state * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after very short
    // periods.
    c = static_cast<char>(state >> 24);
  }
  return data;
}

RawPeer::RawPeer(std::array<uint8_t, 4> address) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  std::memcpy(&local.sin_addr, address.data(), address.size());
  // The port stays 0, so the kernel picks a free one. ok() is true only when both the socket and
  // the bind succeeded.
  bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
}

RawPeer::~RawPeer() {
  if (fd_ >= 0) ::close(fd_);
}

void RawPeer::send_short_header(std::uint16_t port, std::size_t size) {
  std::vector<uint8_t> packet(size, 0x5a);
  // `size` must be at least 1 for this byte to exist.
  packet[0] = 0x40;  // short header, fixed bit
  for (std::size_t i = 1; i < size; ++i) packet[i] = static_cast<uint8_t>(i * 37 + size);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  (void)::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof(to));
}

std::size_t RawPeer::receive(std::chrono::milliseconds bound) {
  pollfd waiting{fd_, POLLIN, 0};
  // A timeout, a poll error and an empty datagram all come back as 0.
  if (::poll(&waiting, 1, static_cast<int>(bound.count())) != 1) return 0;
  std::array<uint8_t, 2048> buffer;
  auto received = ::recv(fd_, buffer.data(), buffer.size(), 0);
  return received > 0 ? static_cast<std::size_t>(received) : 0;
}

}  // namespace varmello::net::testing
