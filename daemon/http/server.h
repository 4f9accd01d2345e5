#pragma once
// The HTTP/1.1 server of the local service (Boost.Beast behind a pointer): keep-alive, bodies
// read on demand up to each route's limit, WebSocket upgrades, and graceful shutdown. Several
// servers may run in one process, each on its own listener.
//
//   auto server = co_await Server::bind(executor, "127.0.0.1:0");
//   if (!server) ...;
//   server->add_shutdown_hook([&] { loops_stop.set(); });
//   server->start(std::make_shared<const Router>(std::move(router)));
//   ...
//   server->shutdown();            // from any thread; does not wait
//   co_await server->stopped();    // every in-flight request answered
//
// Shutdown stops accepting, closes connections that wait for their next request, lets
// requests in progress finish (their answers carry "connection: close") for at most
// `shutdown_timeout` and then closes their connections, and runs the shutdown hooks. Upgraded
// WebSocket connections are not waited for: their sessions end on their own. They count
// against `max_connections` until they end.
//
// Every request must name a loopback Host (or one of `allowed_hosts`): others are answered 421.
// Request bodies whose framing is ambiguous (Transfer-Encoding other than "chunked", beside
// Content-Length, or Content-Length values that disagree) are answered 400 and the connection
// closed. Reading a body and writing an answer have deadlines of no progress.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

class Router;

struct ServerOptions {
  // The largest request head (request line and headers); more is answered 431.
  std::size_t header_limit = 65'536;
  // How long a connection may wait for its next request.
  std::chrono::seconds idle_timeout{300};
  // How long a request body may go without a byte arriving before the connection is dropped.
  std::chrono::milliseconds body_timeout{60'000};
  // How long writing an answer may go without progress before the connection is dropped (a
  // client that stopped reading).
  std::chrono::milliseconds write_timeout{60'000};
  // How long shutdown lets requests in progress run on before it closes their connections.
  std::chrono::milliseconds shutdown_timeout{10'000};
  // Connections served at once, WebSocket sessions included. A new connection beyond it
  // closes the one that has waited longest for its next request; when every connection is
  // busy the new one is answered 503 and closed.
  std::size_t max_connections = 512;
  // Whether a request may use the whole connection limit (the service: one that carries its
  // token). Unset: every request may.
  std::function<bool(const Request&)> trusted;
  // Requests that `trusted` turns down hold at most this many connections at once while they
  // are served (their answers written, their WebSocket sessions included); one more is
  // answered 503 at once, so that they can never fill the limit.
  std::size_t max_untrusted_requests = 256;
  // An answer to a request that `trusted` turns down must go out at `untrusted_min_write_rate`
  // bytes per second on average, counted from `untrusted_write_grace` after it began: a
  // slower reader is dropped. 0: no floor beyond write_timeout.
  std::size_t untrusted_min_write_rate = 65'536;
  std::chrono::milliseconds untrusted_write_grace{10'000};
  // Read/write WebSockets: a ping goes out after half this time without a frame from the
  // client, and the connection ends after all of it. (Write-only sockets never read, so a
  // client that went away shows at their next send instead, each send under write_timeout.)
  std::chrono::milliseconds websocket_idle_timeout{60'000};
  // Warnings that could repeat on every attempt (accept failing while descriptors are
  // exhausted, the connection limit) are written at most once per this interval, with the
  // number held back.
  std::chrono::milliseconds warning_interval{60'000};
  // Whether a sender at the IP address `ip` ("203.0.113.5", "fe80::1%eth0"; an IPv4 sender of
  // a dual-stack listener in its IPv4 form) may be answered. Asked when a connection is
  // accepted, before anything is read from it or written to it, and again before each of its
  // requests is answered (the answer may change while a connection stays open): a connection
  // turned down is reset at once, without a byte of ours. Unset: every sender may.
  std::function<bool(std::string_view ip)> admits;
  // Hosts ("name" or "name:port") accepted in the Host header besides the loopback ones
  // ("localhost", 127.0.0.0/8, "[::1]"); any other is refused, against DNS rebinding.
  std::vector<std::string> allowed_hosts;
  // Executors new connections are spread over, round-robin (one single-threaded io_context
  // per core scales further than one io_context shared by every thread); empty: the executor
  // given to bind. Each connection runs on a strand of its executor.
  std::vector<boost::asio::any_io_executor> connection_executors;
};

struct BoundAddress {
  std::string ip;  // "127.0.0.1", "::1"
  std::uint16_t port = 0;
  // "127.0.0.1:47832", "[::1]:47832"
  std::string text() const;
};

// Answers one request; the server runs it for every request it reads.
using RequestHandler = std::function<boost::asio::awaitable<Response>(Request&)>;

class Server {
 public:
  // Binds a listener to `address`, "host:port" with an IPv6 host in brackets: a host name is
  // resolved and each address tried in order. Port 0 takes an ephemeral port. The error names
  // the address and carries the system's reason.
  static boost::asio::awaitable<base::Result<Server>> bind(boost::asio::any_io_executor executor,
                                                           std::string address,
                                                           ServerOptions options);
  // The same with the default options. (An overload, not a default argument: g++ 12 destroys
  // a coroutine's class-type default argument too early.)
  static boost::asio::awaitable<base::Result<Server>> bind(boost::asio::any_io_executor executor,
                                                           std::string address);

  Server(Server&&) noexcept;
  Server& operator=(Server&&) noexcept;
  // Shuts the server down (without waiting) if it is still running.
  ~Server();

  BoundAddress local_address() const;

  // Starts accepting; every request goes through `router` (or `handler`).
  void start(std::shared_ptr<const Router> router);
  void start(RequestHandler handler);

  // Runs once when shutdown begins (before in-flight requests finish).
  void add_shutdown_hook(std::function<void()> hook);

  // Begins the graceful shutdown; safe from any thread and more than once.
  void shutdown();

  // Completes when the listener is closed and every HTTP connection has ended.
  boost::asio::awaitable<void> stopped();
  // The same, for threads outside the io_context: waits at most `timeout`.
  bool wait_stopped(std::chrono::milliseconds timeout);

  // Connections currently served, WebSocket sessions included.
  std::size_t open_connections() const;

  struct Impl;

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Requests being answered now by every server of the process, from the handler's start to the
// answer's last byte (WebSocket sessions and idle connections do not count), and the number
// started since the process began. The service gives freed memory back only after a time in
// which neither moved, so that no request's work is slowed or trimmed in the middle.
struct RequestActivity {
  std::size_t in_progress = 0;
  std::uint64_t started = 0;
};
RequestActivity request_activity();

}  // namespace varmello::daemon::http
