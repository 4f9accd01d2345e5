#pragma once
// What the HTTP layer's tests share: the test program's AppState, a server on an ephemeral
// loopback port run by its own io_context threads, and a small blocking HTTP client.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/sandbox_test_support.h"
#include "daemon/http/response.h"
#include "daemon/http/router.h"
#include "daemon/http/server.h"

namespace varmello::daemon {
// The service core defines the real one; handlers here only count their calls.
struct AppState {
  std::atomic<int> handler_calls{0};
};
}  // namespace varmello::daemon

namespace varmello::daemon::http::testing {

using base::testing::eventually;

// A server on 127.0.0.1 with an ephemeral port and a pool of io_context threads.
class TestServer {
 public:
  explicit TestServer(Router router, ServerOptions options = {});
  explicit TestServer(RequestHandler handler, ServerOptions options = {});
  ~TestServer();

  std::uint16_t port() const { return port_; }
  Server& server() { return *server_; }
  boost::asio::io_context& context() { return context_; }

 private:
  void bind(ServerOptions options);
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      context_.get_executor()};
  std::optional<Server> server_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

struct Reply {
  unsigned status = 0;
  Headers headers;
  std::string body;
  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
  // Every value of a header, in order.
  std::vector<std::string> header_values(std::string_view name) const;
};

// How long a client waits for the server to close a connection before it counts as left open:
// a bound for a failure, generous for a busy machine.
inline constexpr std::chrono::seconds kCloseWithin{30};

// One keep-alive connection to 127.0.0.1:port.
class Client {
 public:
  explicit Client(std::uint16_t port);
  ~Client();

  Reply send(std::string_view method, std::string_view target, Headers headers = {},
             std::string body = {});
  // Writes `bytes` as they are and reads one answer (for requests a normal client cannot make).
  Reply send_raw(std::string_view bytes, bool head_request = false);
  // Writes `bytes` and reads nothing (a client that stalls or never reads).
  void write(std::string_view bytes);
  // Reads one answer (after write).
  Reply read_reply(bool head_request = false);
  // Whether the server closes the connection within kCloseWithin (no byte may come first).
  bool closed_by_server();
  // The next `count` bytes the server sends, as they are.
  std::string read_exactly(std::size_t count);
  // The bytes the server sends until it closes the connection, or until kCloseWithin has passed.
  std::string read_to_close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One request on a fresh connection.
Reply request(std::uint16_t port, std::string_view method, std::string_view target,
              Headers headers = {}, std::string body = {});

// The memory this process holds resident, in bytes (for checks that memory stays flat).
std::size_t resident_bytes();

// Whether a TCP connection to the port is refused.
bool connection_refused(std::uint16_t port);

}  // namespace varmello::daemon::http::testing
