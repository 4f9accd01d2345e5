#include "daemon/http/request_framing.h"

#include <gtest/gtest.h>

#include <string>

#include "daemon/http/extract.h"
#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
using testing::Reply;
using testing::TestServer;

Router framing_routes(AppState& state) {
  Router router;
  router
      .post("/api/notes",
            [](AppState& state, Request& request) -> asio::awaitable<Response> {
              ++state.handler_calls;
              auto body = co_await bytes_body(request);
              if (!body) co_return std::move(body).error();
              co_return text_response(200, "got " + std::to_string(body->size()));
            })
      .get("/api/ping",
           [](AppState& state, Request&) -> asio::awaitable<Response> {
             ++state.handler_calls;
             co_return text_response(200, "pong");
           })
      .with_state(state);
  return router;
}

// A request whose body framing a proxy and this server could read differently, with a second
// request hidden where one reader sees the body: neither may be served, and the connection
// ends.
TEST(RequestFraming, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
  AppState state;
  TestServer server(framing_routes(state));
  const std::string hidden = "GET /api/ping HTTP/1.1\r\nHost: localhost\r\n\r\n";
  struct Case {
    std::string version;
    std::string headers;
  };
  const Case cases[] = {
      {"HTTP/1.1", "Transfer-Encoding: chunked, identity\r\n"},
      {"HTTP/1.1", "Transfer-Encoding: gzip\r\n"},
      {"HTTP/1.1", "Transfer-Encoding: identity\r\n"},
      {"HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n"},
      {"HTTP/1.1", "Transfer-Encoding: chunked, chunked\r\n"},
      {"HTTP/1.1", "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n"},
      {"HTTP/1.1", "Transfer-Encoding: \r\n"},
      {"HTTP/1.1", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"},
      {"HTTP/1.1", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"},
      {"HTTP/1.1", "Content-Length: 5\r\nContent-Length: 6\r\n"},
      {"HTTP/1.1", "Content-Length: 5, 6\r\n"},
      {"HTTP/1.1", "Content-Length: +5\r\n"},
      {"HTTP/1.1", "Content-Length: 0x5\r\n"},
      {"HTTP/1.1", "Content-Length: \r\n"},
      {"HTTP/1.0", "Transfer-Encoding: chunked\r\n"},
  };
  for (const auto& [version, headers] : cases) {
    SCOPED_TRACE(version + " " + headers);
    testing::Client client(server.port());
    client.write("POST /api/notes " + version + "\r\nHost: localhost\r\n" + headers +
                 "\r\n5\r\nhello\r\n0\r\n\r\n" + hidden);
    std::string received = client.read_to_close();
    EXPECT_TRUE(received.starts_with("HTTP/1.1 400 Bad Request\r\n")) << received;
    EXPECT_NE(received.find("connection: close\r\n"), std::string::npos);
    // One answer only: the hidden request was never read as a request.
    EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << received;
  }
  EXPECT_EQ(state.handler_calls, 0);
}

TEST(RequestFraming, SoundFramingStillWorks) {
  AppState state;
  TestServer server(framing_routes(state));
  testing::Client client(server.port());
  const std::string cases[] = {
      "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      "Transfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      "Content-Length: 5\r\n\r\nhello",
  };
  for (const std::string& rest : cases) {
    SCOPED_TRACE(rest);
    Reply reply = client.send_raw("POST /api/notes HTTP/1.1\r\nHost: localhost\r\n" + rest);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "got 5");
  }
  EXPECT_EQ(client.send("GET", "/api/ping").body, "pong");
}

TEST(RequestFraming, FaultsOfHeaderLists) {
  struct Case {
    Headers headers;
    unsigned version;
    bool sound;
  };
  const Case cases[] = {
      {{}, 11, true},
      {{{"content-length", "12"}}, 11, true},
      {{{"Content-Length", "12"}, {"content-length", "12"}}, 11, true},
      {{{"transfer-encoding", "chunked"}}, 11, true},
      {{{"transfer-encoding", " chunked ,"}}, 11, true},
      {{{"content-length", "12"}, {"content-length", "13"}}, 11, false},
      {{{"content-length", "1 2"}}, 11, false},
      {{{"transfer-encoding", "x-custom"}}, 11, false},
      {{{"transfer-encoding", "chunked"}}, 10, false},
  };
  for (const auto& [headers, version, sound] : cases) {
    EXPECT_EQ(!framing_fault(headers, version).has_value(), sound)
        << (headers.empty() ? "" : headers.front().second);
  }
}

}  // namespace
}  // namespace varmello::daemon::http
