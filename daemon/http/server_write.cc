#include "daemon/http/server_connection_internal.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/http/status.hpp>

#include <array>
#include <functional>
#include <span>
#include <string_view>

#include "base/blocking.h"
#include "base/log.h"
#include "daemon/http/request_framing.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// After an answer to a request whose body was not read, the rest of the body is received and
// dropped for a while before the socket closes, so the client reads the answer rather than a
// reset.
constexpr auto kLingerRead = 2s;
constexpr auto kLingerTotal = 30s;
// An answer's body from a BodySource is read and sent in blocks of this size; an answer held in
// memory is written in slices of this size, each with its own deadline, so that a slow but
// steady reader is not cut off.
constexpr std::size_t kSourceBlock = 131'072;
constexpr std::size_t kWriteSlice = 1'048'576;
// Header text may not carry line breaks (a handler echoing input must not be able to add
// headers of its own) nor NUL, which clients read as the end of the line or refuse: they all
// become spaces.
void append_header_text(std::string& out, std::string_view text) {
  constexpr std::string_view kUnsafe("\r\n\0", 3);
  std::size_t start = out.size();
  out += text;
  if (text.find_first_of(kUnsafe) == std::string_view::npos) return;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (kUnsafe.find(out[i]) != std::string_view::npos) out[i] = ' ';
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
asio::awaitable<bool> write_in_memory(ServerConnection& connection, std::string_view body,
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
        co_await asio::async_write(connection.stream, rest, kServerAwaitTuple);
    error = rest_error;
    pace.sent += rest_written;
  }
  for (std::size_t done = slice.size(); !error && done < body.size(); done += slice.size()) {
    slice = body.substr(done, kWriteSlice);
    connection.stream.expires_at(pace.deadline(slice.size()));
    auto [next_error, next_written] = co_await asio::async_write(
        connection.stream, asio::buffer(slice.data(), slice.size()), kServerAwaitTuple);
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
asio::awaitable<bool> write_streamed(ServerConnection& connection,
                                     std::shared_ptr<BodySource> source, WritePace& pace) {
  connection.stream.expires_at(pace.deadline(connection.write_buffer.size()));
  auto [error, written] = co_await asio::async_write(
      connection.stream, asio::buffer(connection.write_buffer), kServerAwaitTuple);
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
    auto [next_error, next_written] = co_await asio::async_write(
        connection.stream, asio::buffer(block.get(), *got), kServerAwaitTuple);
    error = next_error;
    pace.sent += next_written;
    left -= *got;
  }
  connection.stream.expires_never();
  co_return !error;
}

}  // namespace

bool has_no_body(unsigned status) { return status < 200 || status == 204 || status == 304; }

asio::awaitable<bool> write_response(ServerConnection& connection, Response& response,
                                     unsigned version, bool keep_alive, bool head_request,
                                     WritePace pace) {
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

asio::awaitable<void> write_status(ServerConnection& connection, unsigned status,
                                   std::chrono::milliseconds deadline, std::string text) {
  Response response =
      text.empty() ? empty_response(status) : text_response(status, std::move(text));
  co_await write_response(connection, response, 11, false, false, WritePace{.idle = deadline});
}

asio::awaitable<void> close_connection(ServerConnection& connection, bool linger) {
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
          co_await connection.stream.async_read_some(asio::buffer(scratch), kServerAwaitTuple);
      if (error) break;
    }
  }
  connection.stream.close();
}

}  // namespace varmello::daemon::http
