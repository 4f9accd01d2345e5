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
#include <boost/beast/websocket/stream.hpp>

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
// A request body arrives in blocks of this size; an answer's body from a BodySource is read and
// sent in blocks of this size; an answer held in memory is written in slices of this size, each
// with its own deadline, so that a slow but steady reader is not cut off.
constexpr std::size_t kBodyBlock = 65'536;
constexpr std::size_t kSourceBlock = 131'072;
constexpr std::size_t kWriteSlice = 1'048'576;
// A body is given at most this much room before its bytes arrive, whatever its
// Content-Length says: a client that announces 64 MiB and sends nothing costs nothing.
constexpr std::size_t kBodyReserve = 1'048'576;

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
      : strand(socket.get_executor()), stream(std::move(socket)) {
    boost::system::error_code ignored;
    stream.socket().non_blocking(true, ignored);  // for the immediate first write of an answer
  }
  // Where the connection's handlers run one at a time: a strand, or a context that one thread
  // runs.
  asio::any_io_executor strand;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::string remote_address;
  std::string write_buffer;
  // Waiting for the next request, since `idle_since` (steady-clock ticks). Written on the
  // strand; read by shutdown and by the connection limit from other threads.
  std::atomic<bool> idle{false};
  std::atomic<std::int64_t> idle_since{0};
  // The stream has moved to a WebSocket session (touched only on the strand).
  bool upgraded = false;

  // A connection marked idle again (its answer's last write, then the wait for the next
  // request) stays idle since the first mark: a later time would let a connection that began
  // waiting after it look older at the connection limit, and be closed in its place.
  void set_idle(bool now_idle) {
    if (now_idle && idle) return;
    if (now_idle) idle_since = std::chrono::steady_clock::now().time_since_epoch().count();
    idle = now_idle;
  }
  // Idle since before `limit` (steady-clock ticks).
  bool idle_before(std::int64_t limit) const { return idle && idle_since < limit; }
};

struct Deadlines {
  std::chrono::milliseconds body;
  std::chrono::milliseconds write;
};

// The deadlines of one answer's writes: each write must be done within `idle` of its start
// and, with a rate floor, by the time the answer's bytes so far would take at `min_rate` bytes
// per second, counted from `grace` after the answer began.
struct WritePace {
  std::chrono::milliseconds idle;
  std::uint64_t min_rate = 0;
  std::chrono::milliseconds grace{0};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::uint64_t sent = 0;

  // When the write of the next `size` bytes must be done (possibly already past).
  std::chrono::steady_clock::time_point deadline(std::size_t size) const {
    const auto by_progress = std::chrono::steady_clock::now() + idle;
    if (min_rate == 0) return by_progress;
    const auto by_rate =
        started + grace + std::chrono::microseconds((sent + size) * 1'000'000 / min_rate);
    return std::min(by_progress, by_rate);
  }
};

// The request body, read on demand from the connection.
class ConnectionBody final : public BodyReader {
 public:
  ConnectionBody(Connection& connection, bhttp::request_parser<bhttp::empty_body>& header,
                 Deadlines deadlines)
      : connection_(connection),
        deadlines_(deadlines),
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
      connection_.stream.expires_after(deadlines_.write);
      auto [error, written] = co_await asio::async_write(
          connection_.stream, asio::buffer(kContinue.data(), kContinue.size()), kAwaitTuple);
      connection_.stream.expires_never();
      if (error) {
        state_ = State::broken;
        co_return std::unexpected(base::json::refusal_body_unreadable(error.message()));
      }
    }
    // The body is received block by block, each under the body deadline, and grows only as
    // its bytes arrive.
    bhttp::request_parser<bhttp::buffer_body> parser(std::move(header_));
    parser.body_limit(limit);
    std::string body;
    if (content_length_) {
      body.reserve(
          static_cast<std::size_t>(std::min<std::uint64_t>(*content_length_, kBodyReserve)));
    }
    // A small body of known length needs no full block.
    const std::size_t block_size = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(content_length_.value_or(kBodyBlock), 1, kBodyBlock));
    auto block = std::make_unique_for_overwrite<char[]>(block_size);
    boost::system::error_code error;
    while (!parser.is_done()) {
      parser.get().body().data = block.get();
      parser.get().body().size = block_size;
      connection_.stream.expires_after(deadlines_.body);
      auto [read_error, read] =
          co_await bhttp::async_read(connection_.stream, connection_.buffer, parser, kAwaitTuple);
      body.append(block.get(), block_size - parser.get().body().size);
      if (read_error && read_error != bhttp::error::need_buffer) {
        error = read_error;
        break;
      }
    }
    connection_.stream.expires_never();
    if (error == bhttp::error::body_limit) {
      state_ = State::refused;
      co_return std::unexpected(base::json::refusal_body_too_large());
    }
    if (error) {
      state_ = State::broken;
      co_return std::unexpected(base::json::refusal_body_unreadable(error.message()));
    }
    state_ = State::complete;
    co_return body;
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
  Deadlines deadlines_;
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

// The answer's head as one buffer (the body is written from where it lies, never copied).
void serialize_head(std::string& out, const Response& response, unsigned version, bool keep_alive,
                    std::uint64_t content_length) {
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
    out += std::to_string(content_length);
    out += "\r\n";
  }
  if (!keep_alive && version >= 11) out += "connection: close\r\n";
  if (keep_alive && version < 11) out += "connection: keep-alive\r\n";
  out += "\r\n";
}

// The head and a body held in memory: the head with the first slice in one write, then the
// rest slice by slice, each slice under the pace's deadline.
asio::awaitable<bool> write_in_memory(Connection& connection, std::string_view body,
                                      WritePace& pace) {
  std::string_view slice = body.substr(0, kWriteSlice);
  std::array<asio::const_buffer, 2> first{asio::buffer(connection.write_buffer),
                                          asio::buffer(slice.data(), slice.size())};
  // Most answers fit in the socket's buffer: one write at once, without arming a timer or a
  // trip through the reactor. The socket is non-blocking, so this never waits.
  const std::size_t first_size = connection.write_buffer.size() + slice.size();
  // The connection counts as idle before the last bytes of its answer go out: a client that
  // reads the answer and at once opens another connection at the connection limit must find
  // this one ready to give way, not still busy. (Nothing can evict it before this coroutine
  // next waits, and if the write has to wait it is busy again first.)
  const bool whole = slice.size() == body.size();
  if (whole) connection.set_idle(true);
  boost::system::error_code error;
  std::size_t written = connection.stream.socket().write_some(first, error);
  if (error == asio::error::would_block || error == asio::error::try_again) {
    error = {};
    written = 0;
  }
  if (error) co_return false;
  if (written == first_size && whole) co_return true;
  connection.set_idle(false);
  pace.sent += written;
  if (written < first_size) {
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(first);
    rest.consume(written);
    connection.stream.expires_at(pace.deadline(first_size - written));
    auto [rest_error, rest_written] =
        co_await asio::async_write(connection.stream, rest, kAwaitTuple);
    error = rest_error;
    pace.sent += rest_written;
  }
  for (std::size_t done = slice.size(); !error && done < body.size(); done += slice.size()) {
    slice = body.substr(done, kWriteSlice);
    connection.stream.expires_at(pace.deadline(slice.size()));
    auto [next_error, next_written] = co_await asio::async_write(
        connection.stream, asio::buffer(slice.data(), slice.size()), kAwaitTuple);
    error = next_error;
    pace.sent += next_written;
  }
  connection.stream.expires_never();
  co_return !error;
}

// The blocking-pool work of one block of a streamed body. A plain function: g++ 12 can lose
// the captures of a lambda made inside a coroutine.
std::function<base::Result<std::size_t>()> read_block(std::shared_ptr<BodySource> source,
                                                      std::span<char> block) {
  return [source = std::move(source), block] { return source->read(block); };
}

// The head, then the body of a BodySource block by block: one block in memory at a time.
asio::awaitable<bool> write_streamed(Connection& connection, std::shared_ptr<BodySource> source,
                                     WritePace& pace) {
  connection.stream.expires_at(pace.deadline(connection.write_buffer.size()));
  auto [error, written] = co_await asio::async_write(
      connection.stream, asio::buffer(connection.write_buffer), kAwaitTuple);
  pace.sent += written;
  auto block = std::make_unique_for_overwrite<char[]>(kSourceBlock);
  std::uint64_t left = source->size();
  while (!error && left > 0) {
    auto work = read_block(source, std::span<char>(block.get(), kSourceBlock));
    auto got = co_await base::blocking(std::move(work));
    if (!got || *got == 0 || *got > left) {
      // The length is promised in the head: a short body can only end the connection.
      base::log_warn("HTTP answer body could not be read",
                     {{"error", got ? std::string("ended early") : got.error().to_string()}});
      connection.stream.expires_never();
      co_return false;
    }
    connection.stream.expires_at(pace.deadline(*got));
    auto [next_error, next_written] =
        co_await asio::async_write(connection.stream, asio::buffer(block.get(), *got), kAwaitTuple);
    error = next_error;
    pace.sent += next_written;
    left -= *got;
  }
  connection.stream.expires_never();
  co_return !error;
}

asio::awaitable<bool> write_response(Connection& connection, Response& response, unsigned version,
                                     bool keep_alive, bool head_request, WritePace pace) {
  const std::uint64_t length = response.source ? response.source->size() : response.body.size();
  serialize_head(connection.write_buffer, response, version, keep_alive, length);
  const bool send_body = !head_request && !has_no_body(response.status);
  bool written = false;
  if (send_body && response.source) {
    written = co_await write_streamed(connection, response.source, pace);
  } else {
    written =
        co_await write_in_memory(connection, send_body ? response.body : std::string_view(), pace);
  }
  if (connection.write_buffer.capacity() > kDrainLimit) {
    std::string().swap(connection.write_buffer);  // keep no large head's memory around
  }
  co_return written;
}

// An answer of the server itself to a request it could not read (431, 400).
asio::awaitable<void> write_status(Connection& connection, unsigned status,
                                   std::chrono::milliseconds deadline, std::string text) {
  Response response =
      text.empty() ? empty_response(status) : text_response(status, std::move(text));
  co_await write_response(connection, response, 11, false, false, WritePace{.idle = deadline});
}

asio::awaitable<void> close_connection(Connection& connection, bool linger) {
  // Lingering serves nobody: at the connection limit or at shutdown it is ended first, as an
  // idle connection would be. It counts as idle before the shutdown's system call, as soon as
  // possible after its client read the answer and may already be opening its next connection.
  if (linger) connection.set_idle(true);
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

struct WebSocketSettings {
  std::size_t message_limit;
  std::chrono::milliseconds idle_timeout;
  std::chrono::milliseconds send_timeout;
};

asio::awaitable<void> run_websocket(std::shared_ptr<Connection> connection,
                                    bhttp::request<bhttp::empty_body>& head, Response& response,
                                    WebSocketSettings settings) {
  // Bytes the client sent right behind its upgrade request (its first frames) are already in
  // the connection's buffer: the session reads them first.
  connection->upgraded = true;
  auto socket = std::make_shared<WebSocketConnection>(
      std::move(connection->stream), connection->buffer.data(), response.upgrade->mode,
      settings.send_timeout);
  connection->buffer = beast::flat_buffer();
  auto& stream = socket->stream();
  beast::get_lowest_layer(stream).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = 30s;
  if (response.upgrade->mode == WebSocketMode::read_write) {
    timeouts.idle_timeout = settings.idle_timeout;
    timeouts.keep_alive_pings = true;
  } else {
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
  }
  stream.set_option(timeouts);
  stream.read_message_max(settings.message_limit);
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
  std::set<std::shared_ptr<Connection>> connections;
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

  // The connection has become a WebSocket session: it leaves the connections shutdown waits
  // for, and stays counted against the limit until end_websocket.
  void begin_websocket(const std::shared_ptr<Connection>& connection) {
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
  static void close_if_idle(const std::shared_ptr<Connection>& connection) {
    asio::post(connection->strand, [connection] {
      if (connection->idle && !connection->upgraded) connection->stream.cancel();
    });
  }
  // The same for a connection that must still have been idle since before `limit` when its
  // strand gets to it.
  static void close_if_idle_before(const std::shared_ptr<Connection>& connection,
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
      auto [error] = co_await self->idle_timer.async_wait(kAwaitTuple);
      if (error || self->stopping_flag) break;
      self->close_idle_connections();
    }
  }

  // Shutdown's bound has passed: the connections still served are closed, which ends their
  // reads and writes at once.
  void close_remaining() {
    std::vector<std::shared_ptr<Connection>> current;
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
    std::shared_ptr<Connection> oldest;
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

namespace {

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
asio::awaitable<void> refuse_connection(std::shared_ptr<Connection> connection,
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
    auto [error, socket] = co_await self->acceptor.async_accept(connection_executor, kAwaitTuple);
    if (error) {
      if (self->stopping_flag || !self->acceptor.is_open()) break;
      // Out of descriptors and the like: let connections end before trying again. The
      // warning is written once per interval, not on every attempt.
      if (auto repeated = self->accept_warnings.allow()) {
        base::log_warn("HTTP accept failed",
                       {{"error", system_error_text(error)}, {"repeated", *repeated}});
      }
      asio::steady_timer pause(self->acceptor_strand, 50ms);
      co_await pause.async_wait(kAwaitTuple);
      continue;
    }
    if (!self->make_room()) {
      if (auto repeated = self->limit_warnings.allow()) {
        base::log_warn("HTTP connection limit reached, new connections refused",
                       {{"limit", self->options.max_connections}, {"repeated", *repeated}});
      }
      auto refused = std::make_shared<Connection>(std::move(socket));
      asio::co_spawn(refused->strand, refuse_connection(refused, self->deadlines.write),
                     asio::detached);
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
    connection->set_idle(true);
    // Shutdown may have begun between the check above and now; its cancel found the
    // connection busy.
    if (stopping_flag) break;
    // The idle time-out is the sweep's (idle_sweep_loop), not a timer of this read.
    auto [error, read] = co_await bhttp::async_read_header(connection->stream, connection->buffer,
                                                           parser, kAwaitTuple);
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
  Headers headers = copy_headers(head);
  std::string target(head.target());
  std::optional<AbsoluteTarget> absolute = split_absolute_target(target);
  HeadCheck check = check_head(headers, version, absolute, options.allowed_hosts);
  if (check.framing) {
    // Where this body ends is unknown, so nothing after this head can be read as a request.
    co_await write_response(*connection, *check.refusal, 11, false, false,
                            WritePace{.idle = deadlines.write});
    co_await close_connection(*connection, true);
    co_return false;
  }
  if (absolute) target = std::move(absolute->target);

  ConnectionBody body(*connection, parser, deadlines);
  Request request =
      Request::from_connection(head.method_string(), std::move(target), std::move(headers), &body);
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
    begin_websocket(connection);
    WebSocketCount counted{shared_from_this()};
    co_await run_websocket(
        connection, head, response,
        {request.body_limit(), options.websocket_idle_timeout, options.write_timeout});
    co_return false;
  }

  // A small body the handler did not read is received and dropped after the answer, so the
  // connection stays usable; any other unread body ends the connection.
  const bool drain = body.has_unread_body() && body.untouched() && body.small_enough_to_drain();
  const bool linger = body.has_unread_body() && !drain;
  if (linger || body.broken() || stopping_flag) keep_alive = false;

  pace.started = std::chrono::steady_clock::now();  // the handler's own time does not count
  bool written =
      co_await write_response(*connection, response, version, keep_alive, head_request, pace);
  if (!written) co_return false;
  if (!keep_alive) {
    co_await close_connection(*connection, linger);
    co_return false;
  }
  if (drain) {
    auto drained = co_await body.read(kDrainLimit);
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

std::size_t Server::open_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections.size() + impl_->websocket_sessions;
}

}  // namespace varmello::daemon::http
