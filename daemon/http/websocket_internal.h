#pragma once
// The Beast side of a WebSocket connection, shared by the server (which accepts the upgrade)
// and WebSocket (which sends and receives). The TCP stream sits under a read buffer that starts
// with the bytes the client sent right behind its upgrade request. Each Beast operation (accept,
// send, receive, close) is used in a unit of its own: together they are too heavy for one.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <utility>

#include "daemon/http/websocket.h"

namespace boost::beast {

// The closing handshake of a WebSocket over a buffered stream tears down the stream beneath
// (Beast has these for its own streams only).
template <class Stream, class Buffer>
void teardown(role_type role, buffered_read_stream<Stream, Buffer>& stream, error_code& error) {
  using websocket::teardown;
  teardown(role, stream.next_layer(), error);
}

template <class Stream, class Buffer, class Handler>
void async_teardown(role_type role, buffered_read_stream<Stream, Buffer>& stream,
                    Handler&& handler) {
  using websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace boost::beast

namespace varmello::daemon::http {

using BufferedTcpStream =
    boost::beast::buffered_read_stream<boost::beast::tcp_stream, boost::beast::flat_buffer>;

// The server never offers the permessage-deflate extension, so its streams are built without
// the compression code (false: deflate not supported).
using WebSocketStream = boost::beast::websocket::stream<BufferedTcpStream, false>;

class WebSocketConnection {
 public:
  WebSocketConnection(boost::beast::tcp_stream stream, boost::asio::const_buffer received,
                      WebSocketMode mode, std::chrono::milliseconds send_timeout)
      : stream_(std::move(stream)), mode_(mode), send_timeout_(send_timeout) {
    auto& buffer = stream_.next_layer().buffer();
    buffer.commit(boost::asio::buffer_copy(buffer.prepare(received.size()), received));
  }

  WebSocketStream& stream() { return stream_; }
  boost::beast::flat_buffer& read_buffer() { return read_buffer_; }
  WebSocketMode mode() const { return mode_; }
  // How long one send of a write-only socket may take.
  std::chrono::milliseconds send_timeout() const { return send_timeout_; }

 private:
  WebSocketStream stream_;
  boost::beast::flat_buffer read_buffer_;
  WebSocketMode mode_;
  std::chrono::milliseconds send_timeout_;
};

// The error a failed send or receive reports: "connection closed" when the peer closed it.
base::Error websocket_error(const boost::system::error_code& error);

// Answers the upgrade request `head` on `stream` (101, with the headers of the stream's
// decorator); false when the connection did not switch.
boost::asio::awaitable<bool> accept_websocket(
    WebSocketStream& stream, boost::beast::http::request<boost::beast::http::empty_body>& head);

}  // namespace varmello::daemon::http
