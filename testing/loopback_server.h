#pragma once
// A real HTTP server on 127.0.0.1 with an ephemeral port, run by its own io_context threads,
// answering every request with the test's handler (for tests of outgoing clients).

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "daemon/http/server.h"

namespace varmello::testing {

class LoopbackServer {
 public:
  explicit LoopbackServer(daemon::http::RequestHandler handler);
  // Bound to another address ("0.0.0.0:0": every address of the network namespace the
  // constructing thread is in), with other options (the Host names it answers, say).
  LoopbackServer(daemon::http::RequestHandler handler, std::string bind_address,
                 daemon::http::ServerOptions options);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "/") const;

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      context_.get_executor()};
  std::optional<daemon::http::Server> server_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
std::uint16_t closed_loopback_port();

// Whether something accepts a TCP connection on 127.0.0.1:`port` now.
bool accepts_loopback_connections(std::uint16_t port);

}  // namespace varmello::testing
