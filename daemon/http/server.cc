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
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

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

#include "base/log.h"
#include "daemon/http/api_error.h"
#include "daemon/http/router.h"
#include "daemon/http/websocket_internal.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

// A body this small that the handler left unread is read and dropped, so that the connection
// stays usable; a larger one closes the connection instead.
constexpr std::size_t kDrainLimit = 65'536;
// After an answer to a request whose body was not read, the rest of the body is received and
// dropped for a while before the socket closes, so the client reads the answer rather than a
// reset.
constexpr auto kLingerRead = 2s;
constexpr auto kLingerTotal = 30s;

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

std::optional<std::uint64_t> to_std(const boost::optional<std::uint64_t>& value) {
  if (!value) return std::nullopt;
  return *value;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return header_name_equals(a, b);
}

struct Connection {
  explicit Connection(tcp::socket socket)
      : strand(socket.get_executor()), stream(std::move(socket)) {}
  asio::any_io_executor strand;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::string remote_address;
  std::string write_buffer;
  bool idle = false;  // waiting for the next request; touched only on the strand
};

// The request body, read on demand from the connection.
class ConnectionBody final : public BodyReader {
 public:
  ConnectionBody(Connection& connection, bhttp::request_parser<bhttp::empty_body>& header)
      : connection_(connection),
        header_(header),
        has_body_(!header.is_done()),
        content_length_(to_std(header.content_length())),
        expects_continue_(
            equals_ignoring_case(header.get()[bhttp::field::expect], "100-continue")) {}

  asio::awaitable<std::expected<std::string, base::json::BodyRefusal>> read(
      std::size_t limit) override {
    if (state_ != State::unread) {
      co_return std::unexpected(base::json::refusal_body_unreadable("the body was read before"));
    }
    if (!has_body_) {
      state_ = State::complete;
      co_return std::string();
    }
    if (content_length_ && *content_length_ > limit) {
      state_ = State::refused;
      co_return std::unexpected(base::json::refusal_body_too_large());
    }
    if (expects_continue_) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [error, written] = co_await asio::async_write(
          connection_.stream, asio::buffer(kContinue.data(), kContinue.size()), kAwaitTuple);
      if (error) {
        state_ = State::broken;
        co_return std::unexpected(base::json::refusal_body_unreadable(error.message()));
      }
    }
    bhttp::request_parser<bhttp::string_body> parser(std::move(header_));
    parser.body_limit(limit);
    auto [error, read] =
        co_await bhttp::async_read(connection_.stream, connection_.buffer, parser, kAwaitTuple);
    if (error == bhttp::error::body_limit) {
      state_ = State::refused;
      co_return std::unexpected(base::json::refusal_body_too_large());
    }
    if (error) {
      state_ = State::broken;
      co_return std::unexpected(base::json::refusal_body_unreadable(error.message()));
    }
    state_ = State::complete;
    co_return std::move(parser.get().body());
  }

  // Nothing of the body has been asked for (the header parser is still whole).
  bool untouched() const { return state_ == State::unread; }
  bool has_unread_body() const {
    return has_body_ && (state_ == State::unread || state_ == State::refused);
  }
  bool broken() const { return state_ == State::broken; }
  bool small_enough_to_drain() const {
    return content_length_ && *content_length_ <= kDrainLimit && !expects_continue_;
  }

 private:
  enum class State { unread, complete, refused, broken };
  Connection& connection_;
  bhttp::request_parser<bhttp::empty_body>& header_;
  bool has_body_;
  std::optional<std::uint64_t> content_length_;
  bool expects_continue_;
  State state_ = State::unread;
};

Headers copy_headers(const bhttp::request<bhttp::empty_body>& head) {
  Headers headers;
  headers.reserve(static_cast<std::size_t>(std::distance(head.begin(), head.end())));
  for (const auto& field : head) {
    headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return headers;
}

bool has_no_body(unsigned status) { return status < 200 || status == 204 || status == 304; }

// Header text may not carry line breaks (a handler echoing input must not be able to add
// headers of its own): they become spaces.
void append_header_text(std::string& out, std::string_view text) {
  std::size_t start = out.size();
  out += text;
  if (text.find_first_of("\r\n") == std::string_view::npos) return;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
}

// The answer's head and body as one buffer: one write, no per-header buffer sequences.
void serialize_response(std::string& out, const Response& response, unsigned version,
                        bool keep_alive, bool head_request) {
  out.clear();
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(response.status);
  out += ' ';
  out += bhttp::obsolete_reason(static_cast<bhttp::status>(response.status));
  out += "\r\n";
  for (const auto& [name, value] : response.headers) {
    if (header_name_equals(name, "content-length") || header_name_equals(name, "connection") ||
        header_name_equals(name, "transfer-encoding")) {
      continue;  // the server's own
    }
    append_header_text(out, name);
    out += ": ";
    append_header_text(out, value);
    out += "\r\n";
  }
  if (!has_no_body(response.status)) {
    out += "content-length: ";
    out += std::to_string(response.body.size());
    out += "\r\n";
  }
  if (!keep_alive && version >= 11) out += "connection: close\r\n";
  if (keep_alive && version < 11) out += "connection: keep-alive\r\n";
  out += "\r\n";
  if (!head_request && !has_no_body(response.status)) out += response.body;
}

asio::awaitable<bool> write_response(Connection& connection, Response& response, unsigned version,
                                     bool keep_alive, bool head_request) {
  serialize_response(connection.write_buffer, response, version, keep_alive, head_request);
  auto [error, written] = co_await asio::async_write(
      connection.stream, asio::buffer(connection.write_buffer), kAwaitTuple);
  if (connection.write_buffer.capacity() > kDrainLimit) {
    std::string().swap(connection.write_buffer);  // keep no large answer's memory around
  }
  co_return !error;
}

// An answer of the server itself to a request it could not read (431, 400).
asio::awaitable<void> write_status(Connection& connection, unsigned status) {
  Response response = empty_response(status);
  co_await write_response(connection, response, 11, false, false);
}

asio::awaitable<void> close_connection(Connection& connection, bool linger) {
  boost::system::error_code ignored;
  connection.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  if (linger) {
    std::array<char, 16'384> scratch;
    auto deadline = std::chrono::steady_clock::now() + kLingerTotal;
    while (std::chrono::steady_clock::now() < deadline) {
      connection.stream.expires_after(kLingerRead);
      auto [error, read] =
          co_await connection.stream.async_read_some(asio::buffer(scratch), kAwaitTuple);
      if (error) break;
    }
  }
  connection.stream.close();
}

// The answer headers (cross-origin ones, say) added to the 101 answer. Built in a plain
// function: g++ 12 can lose the captures of a lambda made inside a coroutine.
websocket::stream_base::decorator upgrade_decorator(Headers headers) {
  return websocket::stream_base::decorator(
      [headers = std::move(headers)](websocket::response_type& answer) {
        for (const auto& [name, value] : headers) answer.insert(name, value);
      });
}

asio::awaitable<void> run_websocket(std::shared_ptr<Connection> connection,
                                    bhttp::request<bhttp::empty_body>& head, Response& response) {
  auto socket =
      std::make_shared<WebSocketConnection>(std::move(connection->stream), response.upgrade->mode);
  auto& stream = socket->stream();
  beast::get_lowest_layer(stream).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = 30s;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  stream.set_option(timeouts);
  stream.set_option(upgrade_decorator(std::move(response.headers)));
  auto [error] = co_await stream.async_accept(head, kAwaitTuple);
  if (error) co_return;  // the connection did not switch: nothing to serve
  WebSocketSession session = std::move(response.upgrade->session);
  try {
    co_await session(WebSocket(socket));
  } catch (const std::exception& failure) {
    base::log_warn("WebSocket session failed", {{"error", failure.what()}});
  }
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
        options(options) {}

  asio::any_io_executor executor;
  asio::strand<asio::any_io_executor> acceptor_strand;
  tcp::acceptor acceptor;
  ServerOptions options;
  BoundAddress address;
  RequestHandler handler;
  std::atomic<bool> stopping_flag{false};

  mutable std::mutex mutex;
  bool started = false;
  bool stopping = false;
  bool accepting = false;
  bool stopped = false;
  std::set<std::shared_ptr<Connection>> connections;
  std::vector<std::function<void()>> hooks;
  std::vector<std::move_only_function<void()>> stop_waiters;
  std::condition_variable stopped_changed;

  // Under the lock: the server has stopped when it is stopping, no longer accepts and serves
  // no connection. Returns the waiters to wake.
  std::vector<std::move_only_function<void()>> check_stopped_locked() {
    if (stopped || !stopping || accepting || !connections.empty()) return {};
    stopped = true;
    stopped_changed.notify_all();
    return std::move(stop_waiters);
  }

  void finish(std::unique_lock<std::mutex>& lock) {
    auto waiters = check_stopped_locked();
    lock.unlock();
    for (auto& waiter : waiters) waiter();
  }

  bool register_connection(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    connections.insert(connection);
    return true;
  }

  void release_connection(const std::shared_ptr<Connection>& connection) {
    std::unique_lock lock(mutex);
    connections.erase(connection);
    finish(lock);
  }

  void accept_loop_ended() {
    std::unique_lock lock(mutex);
    accepting = false;
    finish(lock);
  }

  void begin_shutdown() {
    std::vector<std::function<void()>> to_run;
    std::vector<std::shared_ptr<Connection>> current;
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
    });
    for (auto& connection : current) {
      asio::post(connection->strand, [connection] {
        if (connection->idle) connection->stream.cancel();
      });
    }
    std::unique_lock lock(mutex);
    finish(lock);
  }

  // Touched only by the accept loop, on the acceptor's strand.
  std::size_t next_connection_executor = 0;
  asio::any_io_executor next_executor() {
    const auto& executors = options.connection_executors;
    if (executors.empty()) return executor;
    return executors[next_connection_executor++ % executors.size()];
  }

  asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection);
  asio::awaitable<bool> serve_request(std::shared_ptr<Connection> connection,
                                      bhttp::request_parser<bhttp::empty_body>& parser);
  static asio::awaitable<void> accept_loop(std::shared_ptr<Impl> self);
  // A plain function, so that g++ 12 keeps the completion lambda's captures.
  static void spawn_connection(const std::shared_ptr<Impl>& self,
                               std::shared_ptr<Connection> connection) {
    auto served = self->serve_connection(connection);
    asio::co_spawn(connection->strand, std::move(served), [self, connection](std::exception_ptr) {
      self->release_connection(connection);
    });
  }
};

asio::awaitable<void> Server::Impl::accept_loop(std::shared_ptr<Impl> self) {
  for (;;) {
    auto [error, socket] =
        co_await self->acceptor.async_accept(asio::make_strand(self->next_executor()), kAwaitTuple);
    if (error) {
      if (self->stopping_flag || !self->acceptor.is_open()) break;
      // Out of descriptors and the like: let connections end before trying again.
      base::log_warn("HTTP accept failed", {{"error", system_error_text(error)}});
      asio::steady_timer pause(self->acceptor_strand, 50ms);
      co_await pause.async_wait(kAwaitTuple);
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<Connection>(std::move(socket));
    auto peer = connection->stream.socket().remote_endpoint(ignored);
    connection->remote_address = BoundAddress{peer.address().to_string(), peer.port()}.text();
    if (!self->register_connection(connection)) break;
    spawn_connection(self, std::move(connection));
  }
  self->accept_loop_ended();
}

asio::awaitable<void> Server::Impl::serve_connection(std::shared_ptr<Connection> connection) {
  for (;;) {
    if (stopping_flag) break;
    bhttp::request_parser<bhttp::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    parser.body_limit(boost::none);  // each route's limit applies when the body is read
    connection->idle = true;
    connection->stream.expires_after(options.idle_timeout);
    auto [error, read] = co_await bhttp::async_read_header(connection->stream, connection->buffer,
                                                           parser, kAwaitTuple);
    connection->idle = false;
    if (error) {
      if (error == bhttp::error::header_limit) {
        co_await write_status(*connection, 431);
      } else if (error.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                 error != bhttp::error::end_of_stream && error != bhttp::error::partial_message) {
        co_await write_status(*connection, 400);
      }
      break;
    }
    connection->stream.expires_never();
    if (!co_await serve_request(connection, parser)) co_return;
  }
  if (connection->stream.socket().is_open()) co_await close_connection(*connection, false);
}

// One request; whether the connection goes on to the next.
asio::awaitable<bool> Server::Impl::serve_request(
    std::shared_ptr<Connection> connection, bhttp::request_parser<bhttp::empty_body>& parser) {
  auto& head = parser.get();
  const unsigned version = head.version();
  bool keep_alive = head.keep_alive();
  ConnectionBody body(*connection, parser);
  Request request = Request::from_connection(head.method_string(), std::string(head.target()),
                                             copy_headers(head), &body);
  request.set_remote_address(connection->remote_address);
  const bool head_request = request.method() == Method::head;

  std::optional<Response> answer;
  try {
    answer = co_await handler(request);
  } catch (const std::exception& failure) {
    base::log_error("HTTP handler failed",
                    {{"path", std::string(request.path())}, {"error", failure.what()}});
  }
  if (!answer) answer = text_response(500, "Internal Server Error");
  Response& response = *answer;

  if (response.upgrade && response.status == 101 && body.untouched()) {
    // From here the connection belongs to the WebSocket session, which shutdown does not
    // wait for.
    release_connection(connection);
    co_await run_websocket(connection, head, response);
    co_return false;
  }

  // A small body the handler did not read is received and dropped after the answer, so the
  // connection stays usable; any other unread body ends the connection.
  const bool drain = body.has_unread_body() && body.untouched() && body.small_enough_to_drain();
  const bool linger = body.has_unread_body() && !drain;
  if (linger || body.broken() || stopping_flag) keep_alive = false;

  bool written = co_await write_response(*connection, response, version, keep_alive, head_request);
  if (!written) co_return false;
  if (!keep_alive) {
    co_await close_connection(*connection, linger);
    co_return false;
  }
  if (drain) {
    connection->stream.expires_after(options.idle_timeout);
    auto drained = co_await body.read(kDrainLimit);
    connection->stream.expires_never();
    if (!drained) co_return false;
  }
  co_return true;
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
      kAwaitTuple);
  if (resolve_error) {
    co_return base::Error::io("cannot resolve listen address " + address)
        .with_cause(base::Error::io(system_error_text(resolve_error)));
  }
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

std::size_t Server::open_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections.size();
}

}  // namespace varmello::daemon::http
