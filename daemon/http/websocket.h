#pragma once
// A WebSocket connection after the upgrade, as a session coroutine sees it. Beast stays behind
// the pointer (websocket_internal.h).
//
// Write-only sockets never read: frames the client sends (pings and closes included) are left
// unread, so a client that went away is noticed at the next failed send. Read/write sockets
// also `receive`; Beast answers pings and close frames during a receive. One receive and one
// send may be pending at once (say a reader coroutine spawned on `executor()` beside a writer
// loop); sends must not overlap each other.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::daemon::http {

enum class WebSocketMode { write_only, read_write };

struct WebSocketMessage {
  enum class Kind { text, binary } kind = Kind::text;
  std::string data;
};

class WebSocketConnection;  // websocket_internal.h

class WebSocket {
 public:
  explicit WebSocket(std::shared_ptr<WebSocketConnection> connection);

  WebSocketMode mode() const;

  // Sends one frame; fails when the connection is gone.
  boost::asio::awaitable<base::Result<void>> send_text(std::string_view text);
  boost::asio::awaitable<base::Result<void>> send_binary(std::string_view bytes);

  // The next text or binary message (read/write sockets only). Fails when the peer closed the
  // connection ("connection closed") or it broke.
  boost::asio::awaitable<base::Result<WebSocketMessage>> receive();

  // Read/write sockets: sends a normal close frame and waits for the peer's. Write-only
  // sockets take no part in the closing handshake: they drop the connection.
  boost::asio::awaitable<void> close();

  // The connection's strand: coroutines that use this socket run there.
  boost::asio::any_io_executor executor() const;

 private:
  std::shared_ptr<WebSocketConnection> connection_;
};

// What runs on the connection once it has switched protocols.
using WebSocketSession = std::function<boost::asio::awaitable<void>(WebSocket)>;

struct WebSocketUpgrade {
  WebSocketMode mode = WebSocketMode::write_only;
  WebSocketSession session;
};

}  // namespace varmello::daemon::http
