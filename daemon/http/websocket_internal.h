#pragma once
// The Beast side of a WebSocket connection, shared by the server (which accepts the upgrade)
// and WebSocket (which sends and receives).

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <utility>

#include "daemon/http/websocket.h"

namespace varmello::daemon::http {

class WebSocketConnection {
 public:
  WebSocketConnection(boost::beast::tcp_stream stream, WebSocketMode mode)
      : stream_(std::move(stream)), mode_(mode) {}

  boost::beast::websocket::stream<boost::beast::tcp_stream>& stream() { return stream_; }
  boost::beast::flat_buffer& read_buffer() { return read_buffer_; }
  WebSocketMode mode() const { return mode_; }

 private:
  boost::beast::websocket::stream<boost::beast::tcp_stream> stream_;
  boost::beast::flat_buffer read_buffer_;
  WebSocketMode mode_;
};

}  // namespace varmello::daemon::http
