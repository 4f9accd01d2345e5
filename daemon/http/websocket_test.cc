/*
 * Runs a server on the loopback address and drives its WebSocket routes from clients in the same
 * process. One route echoes what it receives, the other sends three frames and closes, and both
 * report through a shared SessionLog. Beast clients cover ordinary traffic, while raw
 * `testing::Client` connections cover what Beast would hide: exact bytes, frames sent early and
 * pings left unanswered. Sessions finish on the server's own time, so the tests wait for the log
 * with `eventually` instead of checking it at once.
 */
#include "daemon/http/websocket.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <string>

#include "daemon/http/extract.h"
#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using testing::Reply;
using testing::TestServer;

// Written by session coroutines while the test's own thread reads it, hence the atomics.
struct SessionLog {
  std::atomic<bool> ended{false};
  std::atomic<int> frames_sent{0};
};

// The handlers and their sessions keep a reference to `log`, so it must outlive the server that
// runs the returned router. The token rule and the cross-origin rule cover both routes.
Router socket_routes(AppState& state, SessionLog& log) {
  Router router;
  router
      .get("/ws/echo",
           [&log](AppState&, Request& request) -> asio::awaitable<Response> {
             // The handler only returns the upgrade answer. The lambda inside it is the session,
             // which starts once the connection has switched protocols.
             co_return websocket_upgrade(
                 request, WebSocketMode::read_write,
                 [&log](WebSocket socket) -> asio::awaitable<void> {
                   for (;;) {
                     auto message = co_await socket.receive();
                     // This is the normal way out: a close frame, a dropped connection, an idle
                     // timeout and a message over the limit all end the loop as a failed receive.
                     if (!message) break;
                     base::Result<void> sent;
                     if (message->kind == WebSocketMessage::Kind::text) {
                       sent = co_await socket.send_text("echo: " + message->data);
                     } else {
                       sent = co_await socket.send_binary(message->data);
                     }
                     if (!sent) break;
                   }
                   // Set after the loop, so a test that sees `ended` knows that the session has
                   // stopped using the socket.
                   log.ended = true;
                 });
           })
      .get("/ws",
           [&log](AppState&, Request& request) -> asio::awaitable<Response> {
             co_return websocket_upgrade(
                 request, WebSocketMode::write_only,
                 [&log](WebSocket socket) -> asio::awaitable<void> {
                   auto refused = co_await socket.receive();  // write-only sockets do not read
                   EXPECT_FALSE(refused);
                   for (int i = 0; i < 3; ++i) {
                     // Sends {"n":0}, {"n":1} and {"n":2}. A frame is counted after its send
                     // succeeded, so `frames_sent` leaves out the one that failed.
                     if (!co_await socket.send_text("{\"n\":" + std::to_string(i) + "}")) break;
                     ++log.frames_sent;
                   }
                   co_await socket.close();
                   log.ended = true;
                 });
           })
      .require_token("tok")
      .with_state(state)
      .cors(CorsRule(CorsSettings{"quendrial", "example.test"}));
  return router;
}

class WebSocketTest : public ::testing::Test {
 protected:
  WebSocketTest() : server_(socket_routes(state_, log_)) {}

  // A client socket that has completed the handshake on `target`.
  std::unique_ptr<websocket::stream<tcp::socket>> connect(const std::string& target) {
    // The client runs on the fixture's `context_` with blocking calls only, so nobody has to run
    // that context.
    auto client = std::make_unique<websocket::stream<tcp::socket>>(context_);
    client->next_layer().connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_.port()));
    // The decorator must be set before the handshake, which builds the request and applies it.
    // Without the token the route answers 401, and the origin is what the cross-origin rule echoes
    // back.
    client->set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
      request.set("x-varmello-token", "tok");
      request.set("origin", "http://localhost:5173");
    }));
    websocket::response_type response;
    client->handshake(response, "127.0.0.1", target);
    handshake_response_ = response;
    return client;
  }

  asio::io_context context_;
  AppState state_;
  SessionLog log_;
  // Declared after `state_` and `log_`, which its routes refer to: members are built in this order
  // and destroyed in reverse, so the server goes before the things its sessions use.
  TestServer server_;
  websocket::response_type handshake_response_;
};

TEST_F(WebSocketTest, EchoOnAReadWriteSocket) {
  auto client = connect("/ws/echo");
  EXPECT_EQ(handshake_response_.result_int(), 101);
  // The cross-origin layer's headers reach the upgrade answer.
  EXPECT_EQ(handshake_response_["access-control-allow-origin"], "http://localhost:5173");

  // The texts cover a plain message, an empty one, multi-byte UTF-8 and 100,000 bytes, which is
  // past the 65,536 bytes of read buffer a connection keeps between messages.
  for (const std::string& text :
       std::vector<std::string>{"hello", "", "ünïcödé", std::string(100'000, 'x')}) {
    SCOPED_TRACE(text.size());
    client->text(true);
    client->write(asio::buffer(text));
    boost::beast::flat_buffer buffer;
    client->read(buffer);
    EXPECT_TRUE(client->got_text());
    EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), "echo: " + text);
  }
  client->binary(true);
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end. The echo has no prefix here, so the bytes must come back unchanged.
  client->write(asio::buffer(std::string("\x00\x01\x02", 3)));
  boost::beast::flat_buffer buffer;
  client->read(buffer);
  EXPECT_TRUE(client->got_binary());
  EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), std::string("\x00\x01\x02", 3));

  // The session is waiting in `receive`, where Beast answers the close frame; that receive then
  // fails and the loop ends.
  client->close(websocket::close_code::normal);
  EXPECT_TRUE(testing::eventually([&] { return log_.ended.load(); }));
}

TEST_F(WebSocketTest, AnOfferOfCompressionIsDeclined) {
  // The server takes no part in permessage-deflate: a client that offers it gets an answer
  // without the extension, and their frames go uncompressed.
  auto client = std::make_unique<websocket::stream<tcp::socket>>(context_);
  client->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_.port()));
  websocket::permessage_deflate offer;
  offer.client_enable = true;
  client->set_option(offer);
  client->set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.set("x-varmello-token", "tok"); }));
  websocket::response_type response;
  client->handshake(response, "127.0.0.1", "/ws/echo");
  EXPECT_EQ(response.result_int(), 101);
  // Checked on the raw answer, since a client whose offer was declined carries on without
  // compression and the echo below would look the same.
  EXPECT_EQ(response.count("sec-websocket-extensions"), 0u);

  client->text(true);
  client->write(asio::buffer(std::string(10'000, 'z')));
  boost::beast::flat_buffer buffer;
  client->read(buffer);
  EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), "echo: " + std::string(10'000, 'z'));
  // Runs the whole closing handshake, and throws if the server does not take part in it.
  client->close(websocket::close_code::normal);
}

TEST_F(WebSocketTest, WriteOnlySocketSendsFramesAndNeverReads) {
  auto client = connect("/ws");
  // A frame from the client is never read by the service, nor answered.
  client->write(asio::buffer(std::string("ignored")));
  for (int i = 0; i < 3; ++i) {
    boost::beast::flat_buffer buffer;
    client->read(buffer);
    EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), "{\"n\":" + std::to_string(i) + "}");
  }
  // Then the service drops the connection without a close frame of its own.
  boost::beast::flat_buffer buffer;
  boost::system::error_code error;
  client->read(buffer, error);
  // The kind of error is left open: closing a TCP socket with unread input, here the client's
  // frame, can reach the peer as a reset instead of an end of stream.
  EXPECT_TRUE(error);
  // Waiting for `ended` first makes the count final, because the session sets it after its last
  // increment.
  EXPECT_TRUE(testing::eventually([&] { return log_.ended.load(); }));
  EXPECT_EQ(log_.frames_sent, 3);
}

TEST_F(WebSocketTest, UpgradeNeedsTheTokenAndAValidRequest) {
  const Headers upgrade = {{"connection", "Upgrade"},
                           {"upgrade", "websocket"},
                           {"sec-websocket-version", "13"},
                           {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  // The upgrade headers are complete here, so the missing token is the sole reason for the 401.
  Reply no_token = testing::request(server_.port(), "GET", "/ws", upgrade);
  EXPECT_EQ(no_token.status, 401);
  EXPECT_EQ(no_token.body, "Unauthorized");

  struct Case {
    std::string drop;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"connection", "Connection header did not include 'upgrade'"},
      {"upgrade", "`Upgrade` header did not include 'websocket'"},
      {"sec-websocket-version", "`Sec-WebSocket-Version` header did not include '13'"},
      {"sec-websocket-key", "`Sec-WebSocket-Key` header missing"},
  };
  // Each round sends the token and all upgrade headers but one, so the message in the reply must
  // name the header that was dropped.
  for (const auto& [drop, body] : cases) {
    SCOPED_TRACE(drop);
    Headers headers = {{"x-varmello-token", "tok"}};
    for (const auto& header : upgrade) {
      if (header.first != drop) headers.push_back(header);
    }
    Reply reply = testing::request(server_.port(), "GET", "/ws", headers);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, body);
  }
  // The key must be 16 bytes in base64.
  for (std::string key : {"abc", "", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZQ==",
                          "dGhlIHNhbXBsZSBub25jZSEh", "!GhlIHNhbXBsZSBub25jZQ=="}) {
    SCOPED_TRACE(key);
    // In base64, four characters carry three bytes and each "=" takes one away: the good key has
    // 24 characters, two of them padding, so 18 - 2 = 16 bytes. The bad ones include a key without
    // its padding, one of 16 characters that gives 12 - 2 = 10 bytes, one of 24 without padding
    // that gives 18, and one with a character outside the alphabet.
    Headers headers = {{"x-varmello-token", "tok"}};
    for (const auto& header : upgrade) {
      headers.emplace_back(header.first, header.first == "sec-websocket-key" ? key : header.second);
    }
    Reply reply = testing::request(server_.port(), "GET", "/ws", headers);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "`Sec-WebSocket-Key` header is not 16 bytes in base64");
  }
  // No refused request may have started the session of "/ws", which would have sent frames.
  EXPECT_EQ(log_.frames_sent, 0);
}

TEST_F(WebSocketTest, MessagesAreLimitedToTheRoutesBodyLimit) {
  auto client = connect("/ws/echo");
  // Exactly at the limit, which is still accepted; the message below is one byte longer.
  const std::string largest(kDefaultBodyLimit, 'm');
  client->text(true);
  client->write(asio::buffer(largest));
  boost::beast::flat_buffer buffer;
  client->read(buffer);
  // The echo is 6 bytes longer, for "echo: ". It exceeds the limit itself, which shows that the
  // limit holds for messages received and not for those sent.
  EXPECT_EQ(buffer.size(), largest.size() + 6);

  client->write(asio::buffer(largest + "m"));
  boost::beast::flat_buffer refused;
  boost::system::error_code error;
  client->read(refused, error);
  EXPECT_EQ(error, websocket::error::closed);
  // The server says why it ends the connection: the close frame carries the "too big" code, which
  // Beast keeps in `reason()`.
  EXPECT_EQ(client->reason().code, websocket::close_code::too_big);
  EXPECT_TRUE(testing::eventually([&] { return log_.ended.load(); }));
}

const std::string kUpgrade =
    "GET /ws/echo HTTP/1.1\r\nHost: localhost\r\nConnection: Upgrade\r\n"
    "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nx-varmello-token: tok\r\n\r\n";

// A short text frame as a client sends it (masked).
std::string client_text_frame(std::string_view text) {
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  // 0x81 marks a final text frame. The second byte is the mask bit plus the length, 0x85 for
  // "first"; this form holds up to 125 bytes, as larger values in those seven bits announce a
  // longer length field.
  std::string frame = {'\x81', static_cast<char>(0x80 | text.size())};
  frame.append(mask, 4);
  // The four mask bytes repeat, so the fifth character is combined with `mask[0]` again.
  for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
  return frame;
}

std::string read_head(testing::Client& client) {
  // Read byte by byte up to the blank line, so that frames following the head stay unread for the
  // caller.
  std::string head;
  while (!head.ends_with("\r\n\r\n")) head += client.read_exactly(1);
  return head;
}

// A socket is no answer the browser keeps from a page: a page of another site never opens one,
// even with the token in hand. Clients that send no "origin" are no pages and may.
TEST_F(WebSocketTest, UpgradesFromPagesOfOtherSitesAreRefused) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"https://evil.test", false},
      {"null", false},
      {"http://127.0.0.1.evil.test:8080", false},
      {"http://127.0.0.1:47832", true},
      {"quendrial://localhost", true},
      {std::nullopt, true},
  };
  for (const auto& [origin, opens] : cases) {
    SCOPED_TRACE(origin.value_or("(none)"));
    std::string upgrade = kUpgrade;
    // The request ends with an empty line of two characters. Inserting just before them makes the
    // origin the last header.
    if (origin) upgrade.insert(upgrade.size() - 2, "Origin: " + *origin + "\r\n");
    testing::Client client(server_.port());
    client.write(upgrade);
    const std::string head = read_head(client);
    EXPECT_TRUE(head.starts_with(opens ? "HTTP/1.1 101 Switching Protocols\r\n"
                                       : "HTTP/1.1 403 Forbidden\r\n"))
        << head;
  }
}

TEST_F(WebSocketTest, FramesSentRightBehindTheUpgradeRequestAreRead) {
  testing::Client client(server_.port());
  // One write puts the request and both frames on the wire together, so the server may read frame
  // bytes along with the head. They must reach the session's stream, in order.
  client.write(kUpgrade + client_text_frame("first") + client_text_frame("second"));
  EXPECT_TRUE(read_head(client).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  for (std::string text : {"first", "second"}) {
    std::string echo = "echo: " + text;
    // Server frames are not masked, so the payload follows the two header bytes: "echo: first" is
    // 11 bytes and its frame 13.
    const std::string frame = std::string(1, '\x81') + static_cast<char>(echo.size()) + echo;
    EXPECT_EQ(client.read_exactly(frame.size()), frame);
  }
}

// A WebSocket session holds its place in the connection limit until its client goes, with a
// close frame or by just closing the connection.
TEST(WebSocketLimit, SessionsCountAgainstTheLimitUntilTheirClientGoes) {
  AppState state;
  SessionLog log;
  TestServer server(socket_routes(state, log), ServerOptions{.max_connections = 2});
  asio::io_context context;
  auto open_session = [&] {
    auto client = std::make_unique<websocket::stream<tcp::socket>>(context);
    client->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    client->set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set("x-varmello-token", "tok"); }));
    client->handshake("127.0.0.1", "/ws/echo");
    return client;
  };
  auto first = open_session();
  auto second = open_session();
  // Waits until the server has counted both sessions, or the next request could still find a
  // place.
  EXPECT_TRUE(testing::eventually([&] { return server.server().open_connections() == 2; }));
  // Neither session can be evicted: a third connection finds every place busy.
  Reply refused = testing::request(server.port(), "GET", "/ws/echo");
  // This request has neither token nor upgrade headers, so 503 instead of 401 shows that the limit
  // is applied before the route.
  EXPECT_EQ(refused.status, 503);

  first->close(websocket::close_code::normal);
  boost::system::error_code ignored;
  // Closes the TCP socket without a close frame, the other way for a client to go.
  second->next_layer().close(ignored);
  EXPECT_TRUE(testing::eventually([&] { return server.server().open_connections() == 0; }));
  // Both places are free again, so a new session opens; the handshake would throw otherwise.
  auto third = open_session();
  EXPECT_TRUE(third->is_open());
}

TEST(WebSocketIdle, AWriteOnlySocketDropsAClientThatStopsReading) {
  AppState state;
  std::atomic<bool> ended{false};
  Router router;
  router
      .get("/ws/flood",
           [&ended](AppState&, Request& request) -> asio::awaitable<Response> {
             co_return websocket_upgrade(request, WebSocketMode::write_only,
                                         [&ended](WebSocket socket) -> asio::awaitable<void> {
                                           // Frames of 1,048,576 bytes fill the socket buffers on
                                           // both sides quickly. After that a send cannot finish,
                                           // and its 200 ms deadline makes it fail and ends the
                                           // loop.
                                           const std::string frame(1 << 20, 'f');
                                           while (co_await socket.send_binary(frame)) {
                                           }
                                           ended = true;
                                         });
           })
      .with_state(state);
  TestServer server(std::move(router),
                    ServerOptions{.write_timeout = std::chrono::milliseconds(200)});
  // The client stays open and reads nothing until the test ends, so the session can end only
  // through the deadline, not through a disconnect.
  testing::Client client(server.port());
  std::string upgrade = kUpgrade;
  upgrade.replace(upgrade.find("/ws/echo"), 8, "/ws/flood");
  client.write(upgrade);
  EXPECT_TRUE(testing::eventually([&] { return ended.load(); }));
}

TEST(WebSocketIdle, AClientThatAnswersNoPingIsDropped) {
  AppState state;
  SessionLog log;
  TestServer server(socket_routes(state, log),
                    ServerOptions{.websocket_idle_timeout = std::chrono::milliseconds(300)});
  // A raw client, because a Beast client would answer the ping by itself while reading.
  testing::Client client(server.port());
  client.write(kUpgrade);
  EXPECT_TRUE(read_head(client).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  // A ping first, then the end, since no pong came back.
  EXPECT_EQ(client.read_exactly(1), "\x89");
  EXPECT_TRUE(testing::eventually([&] { return log.ended.load(); }));
}

}  // namespace
}  // namespace varmello::daemon::http
