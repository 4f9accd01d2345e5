/*
 * Turns the rest of a request whose head is already parsed into one string, or into a refusal that
 * a handler can answer with. The constructor only notes what the head says about the body; nothing
 * is received until read() is called. read() settles what needs no bytes first, then sends 100
 * Continue if the client waits for it, then moves the header parser into a body parser and loops
 * over blocks. state_ keeps the outcome, and the header's queries derive from it whether the
 * connection still holds an unread body or has failed.
 */
#include "daemon/http/server_connection_internal.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <string_view>

#include "daemon/http/request_framing.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

namespace {

// A request body arrives in blocks of this size.
constexpr std::size_t kBodyBlock = 65'536;
// A body is given at most this much room before its bytes arrive, whatever its
// Content-Length says: a client that announces 64 MiB and sends nothing costs nothing.
constexpr std::size_t kBodyReserve = 1'048'576;

std::optional<std::uint64_t> to_std(const boost::optional<std::uint64_t>& value) {
  if (!value) return std::nullopt;
  return *value;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return header_name_equals(a, b);
}

}  // namespace

ConnectionBody::ConnectionBody(ServerConnection& connection,
                               bhttp::request_parser<bhttp::empty_body>& header,
                               Deadlines deadlines)
    : connection_(connection),
      deadlines_(deadlines),
      header_(header),
      has_body_(!header.is_done()),
      content_length_(to_std(header.content_length())),
      expects_continue_(equals_ignoring_case(header.get()[bhttp::field::expect], "100-continue")) {}

asio::awaitable<std::expected<std::string, base::json::BodyRefusal>> ConnectionBody::read(
    std::size_t limit) {
  // One read per request, even after a success: the first one may have moved header_ away, so
  // there is no parser left to go on with.
  if (state_ != State::unread) {
    co_return std::unexpected(base::json::refusal_body_unreadable("the body was read before"));
  }
  if (!has_body_) {
    state_ = State::complete;
    co_return std::string();
  }
  // Comes before the 100 Continue and before header_ is moved, so a client that waits for
  // permission never sends a body that is too long.
  if (content_length_ && *content_length_ > limit) {
    state_ = State::refused;
    co_return std::unexpected(base::json::refusal_body_too_large());
  }
  if (expects_continue_) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    connection_.stream.expires_after(deadlines_.write);
    auto [error, written] = co_await asio::async_write(
        connection_.stream, asio::buffer(kContinue.data(), kContinue.size()), kServerAwaitTuple);
    connection_.stream.expires_never();
    if (error) {
      state_ = State::broken;
      co_return std::unexpected(base::json::refusal_body_unreadable(error.message()));
    }
  }
  // The body is received block by block, each under the body deadline, and grows only as
  // its bytes arrive.
  bhttp::request_parser<bhttp::buffer_body> parser(std::move(header_));
  // A chunked body announces no length; this count is what stops it, as body_limit below.
  parser.body_limit(limit);
  std::string body;
  if (content_length_) {
    body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*content_length_, kBodyReserve)));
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
    auto [read_error, read] = co_await bhttp::async_read(connection_.stream, connection_.buffer,
                                                         parser, kServerAwaitTuple);
    // The parser leaves the unused room in size: 65,536 with 15,536 left appends 50,000 bytes.
    // This precedes the error check because need_buffer only means that the block is full and the
    // loop must offer it again.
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

}  // namespace varmello::daemon::http
