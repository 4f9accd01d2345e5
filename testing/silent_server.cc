/*
 * Listens on a loopback port and leaves handshakes to the kernel, so a client can connect and send
 * but gets no reply. Both methods that accept draw from the same queue of waiting connections: one
 * keeps the descriptor in a list until destruction, the other drains and closes its own. Waiting
 * alone takes nothing, so a later take still finds the same connection.
 */
#include "testing/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace varmello::testing {

SilentServer::SilentServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 so that bind picks a free one; getsockname then overwrites `address` with the
  // port chosen.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener_, 16) ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length)) {
    // The destructor does not run when a constructor throws, so the socket is closed here.
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("SilentServer: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  for (int connection : held_) ::close(connection);
  ::close(listener_);
}

std::string SilentServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

bool SilentServer::connection_waiting_within(std::chrono::milliseconds limit) const {
  pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
  return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

bool SilentServer::take_connection_within(std::chrono::milliseconds limit) {
  if (!connection_waiting_within(limit)) return false;
  const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return false;
  held_.push_back(connection);
  return true;
}

bool SilentServer::next_connection_closed_within(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Recomputed before each poll, so the accept and all reads share one deadline: 300 ms spent of
  // 500 leaves 200. It stops at 0 because a negative timeout makes poll wait forever.
  auto left = [&] {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long>(0, rest.count()));
  };
  pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
  if (::poll(&waiting, 1, left()) != 1) return false;
  const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return false;
  bool closed = false;
  for (;;) {
    pollfd reading{.fd = connection, .events = POLLIN, .revents = 0};
    if (::poll(&reading, 1, left()) != 1) break;
    char buffer[4096];
    // Zero is the client's orderly close; an error such as a reset counts as closed too.
    if (::read(connection, buffer, sizeof buffer) <= 0) {
      closed = true;
      break;
    }
  }
  ::close(connection);
  return closed;
}

}  // namespace varmello::testing
