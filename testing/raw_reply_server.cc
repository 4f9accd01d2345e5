#include "testing/raw_reply_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace varmello::testing {

RawReplyServer::RawReplyServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
  if (replies_.empty()) throw std::invalid_argument("raw reply server: no reply");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("raw reply server: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("raw reply server: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawReplyServer::~RawReplyServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string RawReplyServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void RawReplyServer::serve() {
  while (!stopping_) {
    pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // The request (its head and a body of the announced length) is read and dropped; the
    // test's bytes follow. Unread request bytes would make the close a reset, which the client
    // could see before the reply.
    std::string request;
    char buffer[4096];
    const auto read_more = [&] {
      pollfd readable{.fd = connection, .events = POLLIN, .revents = 0};
      if (::poll(&readable, 1, 2000) <= 0) return false;
      const ssize_t got = ::read(connection, buffer, sizeof(buffer));
      if (got <= 0) return false;
      request.append(buffer, static_cast<std::size_t>(got));
      return true;
    };
    while (request.find("\r\n\r\n") == std::string::npos && read_more()) {
    }
    const std::size_t head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::string head = request.substr(0, head_end);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t announced = 0;
      if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
        announced = std::strtoul(head.c_str() + at + 17, nullptr, 10);
      }
      while (request.size() < head_end + 4 + announced && read_more()) {
      }
    }
    // Counted before the reply leaves, so a client that has its answer sees the count.
    const int index = received_++;
    const std::string& reply =
        replies_[std::min<std::size_t>(static_cast<std::size_t>(index), replies_.size() - 1)];
    std::size_t written = 0;
    while (written < reply.size()) {
      const ssize_t sent =
          ::send(connection, reply.data() + written, reply.size() - written, MSG_NOSIGNAL);
      if (sent <= 0) break;
      written += static_cast<std::size_t>(sent);
    }
    // End our side, then wait for the client to close its own.
    ::shutdown(connection, SHUT_WR);
    while (read_more()) {
    }
    ::close(connection);
  }
}

}  // namespace varmello::testing
