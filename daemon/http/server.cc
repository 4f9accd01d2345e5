#include "daemon/http/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/blocking.h"
#include "base/log.h"
#include "daemon/http/api_error.h"
#include "daemon/http/connection_contexts.h"
#include "daemon/http/host_check.h"
#include "daemon/http/log_throttle.h"
#include "daemon/http/request_framing.h"
#include "daemon/http/router.h"
#include "daemon/http/server_connection_internal.h"
#include "daemon/http/websocket_upgrade.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

std::string system_error_text(const boost::system::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

struct HostPort {
  std::string host;
  std::string port;
};

std::optional<HostPort> split_address(std::string_view address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value > 65535) {
    return std::nullopt;
  }
  return HostPort{std::string(host), std::string(port)};
}

Headers copy_headers(const bhttp::request<bhttp::empty_body>& head) {
  Headers headers;
  headers.reserve(static_cast<std::size_t>(std::distance(head.begin(), head.end())));
  for (const auto& field : head) {
    headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return headers;
}

// What a request head must show before it is served: one Host (HTTP/1.1) naming this service,
// and a body framing that every reader agrees on. The refusal to send, or none.
struct HeadCheck {
  std::optional<Response> refusal;
  bool framing = false;  // the body's end is unknown: the connection cannot go on
};

HeadCheck check_head(const Headers& headers, unsigned version,
                     const std::optional<AbsoluteTarget>& absolute,
                     const std::vector<std::string>& allowed_hosts) {
  if (auto fault = framing_fault(headers, version)) {
    return {text_response(400, "Bad Request: " + *fault), true};
  }
  std::size_t host_count = 0;
  std::string_view host;
  for (const auto& [name, value] : headers) {
    if (header_name_equals(name, "host")) {
      ++host_count;
      host = value;
    }
  }
  if (host_count > 1) return {text_response(400, "Bad Request: more than one Host header")};
  if (host_count == 0 && version >= 11) {
    return {text_response(400, "Bad Request: the Host header is missing")};
  }
  // An absolute-form target names the host itself, and it counts instead of the header.
  if (absolute) host = absolute->authority;
  if ((absolute || host_count == 1) && !host_allowed(host, allowed_hosts)) {
    return {text_response(421,
                          "Misdirected Request: this service answers only requests "
                          "addressed to localhost, 127.0.0.1 or [::1]")};
  }
  return {};
}

// One of the bounded places of requests that the trust test turned down, given back when the
// request is done (its session too, for a WebSocket).
class UntrustedPlace {
 public:
  UntrustedPlace() = default;
  static UntrustedPlace take(std::atomic<std::size_t>& taken, std::size_t limit) {
    UntrustedPlace place;
    if (taken.fetch_add(1) >= limit) {
      taken.fetch_sub(1);
      place.refused_ = true;
    } else {
      place.taken_ = &taken;
    }
    return place;
  }
  UntrustedPlace(UntrustedPlace&& other) noexcept
      : taken_(std::exchange(other.taken_, nullptr)), refused_(other.refused_) {}
  UntrustedPlace& operator=(UntrustedPlace&& other) noexcept {
    if (this != &other) {
      release();
      taken_ = std::exchange(other.taken_, nullptr);
      refused_ = other.refused_;
    }
    return *this;
  }
  ~UntrustedPlace() { release(); }
  // Every place was taken: the request is refused.
  bool refused() const { return refused_; }

 private:
  void release() {
    if (taken_) taken_->fetch_sub(1);
    taken_ = nullptr;
  }
  std::atomic<std::size_t>* taken_ = nullptr;
  bool refused_ = false;
};

// A peer's address as ServerOptions::admits is asked about it: an IPv4 sender of a dual-stack
// listener in its IPv4 form, a link-local one with its zone.
std::string ip_text(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

// Ends a connection of a sender that may not be answered: an abortive close, so that no byte,
// no orderly FIN and no retransmission of one goes out beyond the single reset.
void reset_unanswered(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

}  // namespace

std::string BoundAddress::text() const {
  if (ip.find(':') != std::string::npos) return "[" + ip + "]:" + std::to_string(port);
  return ip + ":" + std::to_string(port);
}

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(asio::any_io_executor executor, ServerOptions options)
      : executor(executor),
        acceptor_strand(asio::make_strand(executor)),
        acceptor(acceptor_strand),
        shutdown_timer(acceptor_strand),
        idle_timer(acceptor_strand),
        options(options),
        deadlines{options.body_timeout, options.write_timeout} {}

  asio::any_io_executor executor;
  asio::strand<asio::any_io_executor> acceptor_strand;
  tcp::acceptor acceptor;
  // Bounds the graceful shutdown; touched only on the acceptor's strand.
  asio::steady_timer shutdown_timer;
  // Ends connections idle for longer than idle_timeout; touched only on the acceptor's strand.
  asio::steady_timer idle_timer;
  ServerOptions options;
  Deadlines deadlines;
  BoundAddress address;
  RequestHandler handler;
  std::atomic<bool> stopping_flag{false};
  // Requests in progress that options.trusted turned down.
  std::atomic<std::size_t> untrusted_requests{0};
  // Touched only by the accept loop, on the acceptor's strand.
  LogThrottle accept_warnings{options.warning_interval};
  LogThrottle limit_warnings{options.warning_interval};

  mutable std::mutex mutex;
  bool started = false;
  bool stopping = false;
  bool accepting = false;
  bool stopped = false;
  std::set<std::shared_ptr<ServerConnection>> connections;
  // Upgraded connections whose session still runs: not waited for at shutdown, but counted
  // against the connection limit.
  std::size_t websocket_sessions = 0;
  std::vector<std::function<void()>> hooks;
  std::vector<std::move_only_function<void()>> stop_waiters;
  std::condition_variable stopped_changed;

  // Under the lock: the server has stopped when it is stopping, no longer accepts and serves
  // no connection. Returns the waiters to wake.
  std::vector<std::move_only_function<void()>> check_stopped_locked() {
    if (stopped || !stopping || accepting || !connections.empty()) return {};
    stopped = true;
    stopped_changed.notify_all();
    asio::post(acceptor_strand, [self = shared_from_this()] {
      self->shutdown_timer.cancel();
      self->idle_timer.cancel();
    });
    return std::move(stop_waiters);
  }

  void finish(std::unique_lock<std::mutex>& lock) {
    auto waiters = check_stopped_locked();
    lock.unlock();
    for (auto& waiter : waiters) waiter();
  }

  bool register_connection(const std::shared_ptr<ServerConnection>& connection) {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    connections.insert(connection);
    return true;
  }

  void release_connection(const std::shared_ptr<ServerConnection>& connection) {
    std::unique_lock lock(mutex);
    connections.erase(connection);
    finish(lock);
  }

  // The connection has become a WebSocket session: it leaves the connections shutdown waits
  // for, and stays counted against the limit until end_websocket.
  void begin_websocket(const std::shared_ptr<ServerConnection>& connection) {
    std::unique_lock lock(mutex);
    connections.erase(connection);
    ++websocket_sessions;
    finish(lock);
  }
  void end_websocket() {
    std::lock_guard lock(mutex);
    --websocket_sessions;
  }

  void accept_loop_ended() {
    std::unique_lock lock(mutex);
    accepting = false;
    finish(lock);
  }

  // Ends a connection's wait for its next request (on its strand, where it may have become
  // busy meanwhile: then it is left alone).
  static void close_if_idle(const std::shared_ptr<ServerConnection>& connection) {
    asio::post(connection->strand, [connection] {
      if (connection->idle && !connection->upgraded) connection->stream.cancel();
    });
  }
  // The same for a connection that must still have been idle since before `limit` when its
  // strand gets to it.
  static void close_if_idle_before(const std::shared_ptr<ServerConnection>& connection,
                                   std::int64_t limit) {
    asio::post(connection->strand, [connection, limit] {
      if (connection->idle_before(limit) && !connection->upgraded) connection->stream.cancel();
    });
  }

  // The idle time-out: one sweep over the connections every quarter of it, rather than a timer
  // armed and cancelled around every request's read (which cost a fifth of a small request's
  // time). A connection is closed between one and one and a quarter time-outs after its last
  // request (or, for a head that never completes, after it began).
  std::chrono::steady_clock::duration idle_sweep_interval() const {
    return std::clamp<std::chrono::steady_clock::duration>(options.idle_timeout / 4, 10ms, 5s);
  }
  void close_idle_connections() {
    const std::int64_t limit =
        (std::chrono::steady_clock::now() - options.idle_timeout).time_since_epoch().count();
    std::lock_guard lock(mutex);
    for (const auto& connection : connections) {
      if (connection->idle_before(limit)) close_if_idle_before(connection, limit);
    }
  }
  static asio::awaitable<void> idle_sweep_loop(std::shared_ptr<Impl> self) {
    while (!self->stopping_flag) {
      self->idle_timer.expires_after(self->idle_sweep_interval());
      auto [error] = co_await self->idle_timer.async_wait(kServerAwaitTuple);
      if (error || self->stopping_flag) break;
      self->close_idle_connections();
    }
  }

  // Shutdown's bound has passed: the connections still served are closed, which ends their
  // reads and writes at once.
  void close_remaining() {
    std::vector<std::shared_ptr<ServerConnection>> current;
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      current.assign(connections.begin(), connections.end());
    }
    if (!current.empty()) {
      base::log_warn("HTTP shutdown closes connections still in progress",
                     {{"connections", current.size()}});
    }
    for (auto& connection : current) {
      asio::post(connection->strand, [connection] {
        if (!connection->upgraded) connection->stream.close();
      });
    }
  }

  void begin_shutdown() {
    std::vector<std::function<void()>> to_run;
    std::vector<std::shared_ptr<ServerConnection>> current;
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      stopping = true;
      stopping_flag = true;
      to_run = std::move(hooks);
      current.assign(connections.begin(), connections.end());
    }
    for (auto& hook : to_run) hook();
    asio::post(acceptor_strand, [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->acceptor.close(ignored);
      {
        std::lock_guard lock(self->mutex);
        if (self->stopped) return;
      }
      self->shutdown_timer.expires_after(self->options.shutdown_timeout);
      self->shutdown_timer.async_wait([self](const boost::system::error_code& error) {
        if (!error) self->close_remaining();
      });
    });
    for (auto& connection : current) close_if_idle(connection);
    std::unique_lock lock(mutex);
    finish(lock);
  }

  // Room for one more connection: at the limit, the connection that has waited longest for
  // its next request is closed. False when every connection is busy.
  bool make_room() {
    std::shared_ptr<ServerConnection> oldest;
    {
      std::lock_guard lock(mutex);
      if (connections.size() + websocket_sessions < options.max_connections) return true;
      std::int64_t oldest_since = 0;
      for (const auto& connection : connections) {
        if (!connection->idle) continue;
        std::int64_t since = connection->idle_since;
        if (!oldest || since < oldest_since) {
          oldest = connection;
          oldest_since = since;
        }
      }
    }
    if (!oldest) return false;
    close_if_idle(oldest);
    return true;
  }

  // Touched only by the accept loop, on the acceptor's strand.
  std::size_t next_connection_executor = 0;
  asio::any_io_executor next_executor() {
    const auto& executors = options.connection_executors;
    if (executors.empty()) return executor;
    return executors[next_connection_executor++ % executors.size()];
  }

  asio::awaitable<void> serve_connection(std::shared_ptr<ServerConnection> connection);
  static asio::awaitable<void> accept_loop(std::shared_ptr<Impl> self);
  // A plain function, so that g++ 12 keeps the completion lambda's captures.
  static void spawn_connection(const std::shared_ptr<Impl>& self,
                               std::shared_ptr<ServerConnection> connection) {
    auto served = self->serve_connection(connection);
    asio::co_spawn(connection->strand, std::move(served), [self, connection](std::exception_ptr) {
      self->release_connection(connection);
    });
  }
};

namespace {

std::atomic<std::size_t> answering_requests{0};
std::atomic<std::uint64_t> started_requests{0};

// One request's place in request_activity(), from its handler's start to its answer's end.
struct AnsweringRequest {
  AnsweringRequest() {
    answering_requests.fetch_add(1, std::memory_order_relaxed);
    started_requests.fetch_add(1, std::memory_order_relaxed);
  }
  AnsweringRequest(const AnsweringRequest&) = delete;
  AnsweringRequest& operator=(const AnsweringRequest&) = delete;
  ~AnsweringRequest() { answering_requests.fetch_sub(1, std::memory_order_relaxed); }
};

// A running WebSocket session's place in the connection count, given back when it ends.
struct WebSocketCount {
  explicit WebSocketCount(std::shared_ptr<Server::Impl> counted) : server(std::move(counted)) {}
  std::shared_ptr<Server::Impl> server;
  WebSocketCount(const WebSocketCount&) = delete;
  WebSocketCount& operator=(const WebSocketCount&) = delete;
  ~WebSocketCount() { server->end_websocket(); }
};

}  // namespace

// The answer to a connection beyond the limit; the connection is not counted. Its request is
// received and dropped for a moment so that the client reads the answer rather than a reset.
asio::awaitable<void> refuse_connection(std::shared_ptr<ServerConnection> connection,
                                        std::chrono::milliseconds deadline) {
  co_await write_status(*connection, 503, deadline,
                        "Service Unavailable: too many open connections");
  co_await close_connection(*connection, true);
}

asio::awaitable<void> Server::Impl::accept_loop(std::shared_ptr<Impl> self) {
  for (;;) {
    // A connection on a context that one thread runs needs no strand: every completion through
    // a strand is one more trip through the context's queue.
    asio::any_io_executor connection_executor = self->next_executor();
    if (!ConnectionContexts::runs_on_one_thread(connection_executor)) {
      connection_executor = asio::make_strand(connection_executor);
    }
    auto [error, socket] =
        co_await self->acceptor.async_accept(connection_executor, kServerAwaitTuple);
    if (error) {
      if (self->stopping_flag || !self->acceptor.is_open()) break;
      // Out of descriptors and the like: let connections end before trying again. The
      // warning is written once per interval, not on every attempt.
      if (auto repeated = self->accept_warnings.allow()) {
        base::log_warn("HTTP accept failed",
                       {{"error", system_error_text(error)}, {"repeated", *repeated}});
      }
      asio::steady_timer pause(self->acceptor_strand, 50ms);
      co_await pause.async_wait(kServerAwaitTuple);
      continue;
    }
    boost::system::error_code ignored;
    const tcp::endpoint peer = socket.remote_endpoint(ignored);
    std::string peer_ip = ip_text(peer.address());
    // Before the connection limit, whose refusal would be an answer.
    if (self->options.admits && !self->options.admits(peer_ip)) {
      reset_unanswered(socket);
      continue;
    }
    if (!self->make_room()) {
      if (auto repeated = self->limit_warnings.allow()) {
        base::log_warn("HTTP connection limit reached, new connections refused",
                       {{"limit", self->options.max_connections}, {"repeated", *repeated}});
      }
      auto refused = std::make_shared<ServerConnection>(std::move(socket));
      asio::co_spawn(refused->strand, refuse_connection(refused, self->deadlines.write),
                     asio::detached);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<ServerConnection>(std::move(socket));
    connection->remote_address = BoundAddress{peer_ip, peer.port()}.text();
    connection->remote_ip = std::move(peer_ip);
    if (!self->register_connection(connection)) break;
    spawn_connection(self, std::move(connection));
  }
  self->accept_loop_ended();
}

asio::awaitable<void> Server::Impl::serve_connection(std::shared_ptr<ServerConnection> connection) {
  // A line longer than this (a chunk extension or trailer without end) fails the read of its
  // body rather than taking memory as long as it lasts; a head meets header_limit first.
  connection->buffer.max_size(options.header_limit + kReadAhead);
  for (;;) {
    if (stopping_flag) break;
    bhttp::request_parser<bhttp::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    parser.body_limit(boost::none);  // each route's limit applies when the body is read
    connection->set_idle(true);
    // Shutdown may have begun between the check above and now; its cancel found the
    // connection busy.
    if (stopping_flag) break;
    // The idle time-out is the sweep's (idle_sweep_loop), not a timer of this read.
    auto [error, read] = co_await bhttp::async_read_header(connection->stream, connection->buffer,
                                                           parser, kServerAwaitTuple);
    connection->set_idle(false);
    if (error) {
      if (error == bhttp::error::header_limit) {
        co_await write_status(*connection, 431, deadlines.write, "");
      } else if (error.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                 error != bhttp::error::end_of_stream && error != bhttp::error::partial_message) {
        co_await write_status(*connection, 400, deadlines.write, "");
      }
      break;
    }
    // The request is served in this frame, allocated once per connection: a coroutine of its
    // own would allocate a frame per request, too large for the allocator's per-thread cache,
    // so every request would take an arena lock (and wait for it under load).

    // The sender may have been let in under an answer that no longer holds.
    if (options.admits && !options.admits(connection->remote_ip)) {
      reset_unanswered(connection->stream.socket());
      co_return;
    }
    auto& head = parser.get();
    const unsigned version = head.version();
    bool keep_alive = head.keep_alive();
    Headers headers = copy_headers(head);
    std::string target(head.target());
    std::optional<AbsoluteTarget> absolute = split_absolute_target(target);
    HeadCheck check = check_head(headers, version, absolute, options.allowed_hosts);
    if (check.framing) {
      // Where this body ends is unknown, so nothing after this head can be read as a request.
      co_await write_response(*connection, *check.refusal, 11, false, false,
                              WritePace{.idle = deadlines.write});
      co_await close_connection(*connection, true);
      co_return;
    }
    if (absolute) target = std::move(absolute->target);

    ConnectionBody body(*connection, parser, deadlines);
    Request request = Request::from_connection(head.method_string(), std::move(target),
                                               std::move(headers), &body);
    request.set_remote_address(connection->remote_address);
    const bool head_request = request.method() == Method::head;

    // A request the trust test turns down holds one of a bounded number of places while it is
    // served, and its answer must keep the floor rate: such requests never fill the limit.
    WritePace pace{.idle = deadlines.write};
    UntrustedPlace place;
    if (!check.refusal && options.trusted && !options.trusted(request)) {
      place = UntrustedPlace::take(untrusted_requests, options.max_untrusted_requests);
      pace.min_rate = options.untrusted_min_write_rate;
      pace.grace = options.untrusted_write_grace;
    }

    // Declared before the answer, so that it counts until the answer is freed too.
    std::optional<AnsweringRequest> answering(std::in_place);
    std::optional<Response> answer;
    if (check.refusal) {
      answer = std::move(check.refusal);
      keep_alive = false;
    } else if (place.refused()) {
      answer = text_response(503, "Service Unavailable: too many open connections");
      keep_alive = false;
    } else {
      try {
        answer = co_await handler(request);
      } catch (const std::exception& failure) {
        base::log_error("HTTP handler failed",
                        {{"path", std::string(request.path())}, {"error", failure.what()}});
      }
    }
    if (!answer) answer = text_response(500, "Internal Server Error");
    Response& response = *answer;
    // The path only: tokens ride in query strings, and the log must never hold them.
    if (base::log_enabled(base::LogLevel::debug)) {
      base::log_debug("HTTP request", {{"method", request.method_name()},
                                       {"path", request.path()},
                                       {"status", response.status},
                                       {"remote", connection->remote_address}});
    }

    if (response.upgrade && response.status == 101 && body.untouched()) {
      // From here the connection belongs to the WebSocket session, which shutdown does not
      // wait for; it counts against the limit until the session ends.
      answering.reset();
      begin_websocket(connection);
      WebSocketCount counted{shared_from_this()};
      connection->upgraded = true;
      co_await run_websocket(
          connection->stream, connection->buffer, head, response,
          {request.body_limit(), options.websocket_idle_timeout, options.write_timeout});
      co_return;
    }

    // A small body the handler did not read is received and dropped after the answer, so the
    // connection stays usable; any other unread body ends the connection.
    const bool drain = body.has_unread_body() && body.untouched() && body.small_enough_to_drain();
    const bool linger = body.has_unread_body() && !drain;
    if (linger || body.broken() || stopping_flag) keep_alive = false;

    pace.started = std::chrono::steady_clock::now();  // the handler's own time does not count
    bool written =
        co_await write_response(*connection, response, version, keep_alive, head_request, pace);
    answer.reset();
    answering.reset();
    if (!written) co_return;
    if (!keep_alive) {
      co_await close_connection(*connection, linger);
      co_return;
    }
    if (drain) {
      auto drained = co_await body.read(kDrainLimit);
      if (!drained) co_return;
    }
  }
  if (connection->stream.socket().is_open()) co_await close_connection(*connection, false);
}

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->begin_shutdown();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
Server::~Server() {
  if (impl_) impl_->begin_shutdown();
}

asio::awaitable<base::Result<Server>> Server::bind(asio::any_io_executor executor,
                                                   std::string address) {
  return bind(std::move(executor), std::move(address), ServerOptions{});
}

asio::awaitable<base::Result<Server>> Server::bind(asio::any_io_executor executor,
                                                   std::string address, ServerOptions options) {
  auto parts = split_address(address);
  if (!parts) {
    co_return base::Error::invalid("invalid listen address \"" + address +
                                   "\": expected host:port");
  }
  tcp::resolver resolver(executor);
  auto [resolve_error, results] = co_await resolver.async_resolve(
      parts->host, parts->port, tcp::resolver::passive | tcp::resolver::numeric_service,
      kServerAwaitTuple);
  if (resolve_error) {
    co_return base::Error::io("cannot resolve listen address " + address)
        .with_cause(base::Error::io(system_error_text(resolve_error)));
  }
  if (results.empty()) co_return base::Error::io("could not resolve to any address");
  auto impl = std::make_shared<Impl>(executor, options);
  boost::system::error_code last_error = asio::error::host_not_found;
  for (const auto& entry : results) {
    tcp::acceptor acceptor(impl->acceptor_strand);
    boost::system::error_code error;
    acceptor.open(entry.endpoint().protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(entry.endpoint(), error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    tcp::endpoint bound;
    if (!error) bound = acceptor.local_endpoint(error);
    if (error) {
      last_error = error;
      continue;
    }
    impl->acceptor = std::move(acceptor);
    impl->address = BoundAddress{bound.address().to_string(), bound.port()};
    co_return Server(std::move(impl));
  }
  co_return base::Error::io("cannot listen on " + address)
      .with_cause(base::Error::io(system_error_text(last_error)));
}

BoundAddress Server::local_address() const { return impl_->address; }

void Server::start(std::shared_ptr<const Router> router) {
  start([router = std::move(router)](Request& request) { return router->handle(request); });
}

void Server::start(RequestHandler handler) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started || impl_->stopping) return;
    impl_->started = true;
    impl_->accepting = true;
  }
  impl_->handler = std::move(handler);
  asio::co_spawn(impl_->acceptor_strand, Impl::accept_loop(impl_), asio::detached);
  asio::co_spawn(impl_->acceptor_strand, Impl::idle_sweep_loop(impl_), asio::detached);
}

void Server::add_shutdown_hook(std::function<void()> hook) {
  std::unique_lock lock(impl_->mutex);
  if (impl_->stopping) {
    lock.unlock();
    hook();
    return;
  }
  impl_->hooks.push_back(std::move(hook));
}

void Server::shutdown() {
  if (impl_) impl_->begin_shutdown();
}

// Not a coroutine itself: it hands back the awaitable of the initiation, whose lambdas are
// made outside any coroutine body (g++ 12 can lose or double-free captures made inside one).
asio::awaitable<void> Server::stopped() {
  auto initiate = [impl = impl_](auto handler) {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    auto wake = [handler = std::move(handler), work = std::move(work)]() mutable {
      asio::post(std::move(handler));
    };
    std::unique_lock lock(impl->mutex);
    if (impl->stopped) {
      lock.unlock();
      wake();
      return;
    }
    impl->stop_waiters.emplace_back(std::move(wake));
  };
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiate),
                                                                     asio::use_awaitable);
}

bool Server::wait_stopped(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->stopped_changed.wait_for(lock, timeout, [&] { return impl_->stopped; });
}

RequestActivity request_activity() {
  return RequestActivity{.in_progress = answering_requests.load(std::memory_order_relaxed),
                         .started = started_requests.load(std::memory_order_relaxed)};
}

std::size_t Server::open_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections.size() + impl_->websocket_sessions;
}

}  // namespace varmello::daemon::http
