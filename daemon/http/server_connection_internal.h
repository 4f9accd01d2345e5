#pragma once
// What the HTTP server's units share about one connection: its stream and buffers, the pace of
// an answer's writes, writing an answer (the server's own head, a body from memory or from a
// BodySource), closing.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

inline constexpr auto kServerAwaitTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// A body this small that the handler left unread is read and dropped, so that the connection
// stays usable; a larger one closes the connection instead.
inline constexpr std::size_t kDrainLimit = 65'536;
// What the connection's read buffer may hold beyond a whole request head: one read's worth.
// The buffer holds every line the parser has not finished (the head, a chunk's size line with
// its extensions, a trailer field), so without a bound one such line that never ends would
// grow it for as long as the client sends.
inline constexpr std::size_t kReadAhead = 65'536;
struct ServerConnection {
  explicit ServerConnection(boost::asio::ip::tcp::socket socket)
      : strand(socket.get_executor()), stream(std::move(socket)) {
    boost::system::error_code ignored;
    stream.socket().non_blocking(true, ignored);  // for the immediate first write of an answer
  }
  // Where the connection's handlers run one at a time: a strand, or a context that one thread
  // runs.
  boost::asio::any_io_executor strand;
  boost::beast::tcp_stream stream;
  boost::beast::flat_buffer buffer;
  std::string remote_address;
  std::string remote_ip;  // the address alone, as ServerOptions::admits is asked about it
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
  ConnectionBody(ServerConnection& connection,
                 boost::beast::http::request_parser<boost::beast::http::empty_body>& header,
                 Deadlines deadlines);

  boost::asio::awaitable<std::expected<std::string, base::json::BodyRefusal>> read(
      std::size_t limit) override;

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
  ServerConnection& connection_;
  Deadlines deadlines_;
  boost::beast::http::request_parser<boost::beast::http::empty_body>& header_;
  bool has_body_;
  std::optional<std::uint64_t> content_length_;
  bool expects_continue_;
  State state_ = State::unread;
};

// Status codes whose answers carry no body.
bool has_no_body(unsigned status);

// The answer's head and body; false when the connection failed on the way.
boost::asio::awaitable<bool> write_response(ServerConnection& connection, Response& response,
                                            unsigned version, bool keep_alive, bool head_request,
                                            WritePace pace);

// An answer of the server itself to a request it could not read (431, 400).
boost::asio::awaitable<void> write_status(ServerConnection& connection, unsigned status,
                                          std::chrono::milliseconds deadline, std::string text);

// Ends the connection; with `linger`, first reads and drops what the client still sends.
boost::asio::awaitable<void> close_connection(ServerConnection& connection, bool linger);

}  // namespace varmello::daemon::http
