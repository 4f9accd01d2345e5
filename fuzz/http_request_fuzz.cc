// The local service's request reading, as a client on loopback reaches it: the input is written
// as it is to a real server on an ephemeral loopback port (its request line, headers and
// framing checks, the Host check, fixed-length and chunked bodies, keep-alive with several
// requests in a row, the router with its token check and path parameters, form and multipart
// bodies, a WebSocket upgrade with the client's frames behind it), then the write side is
// closed and the answers read until the server closes the connection. The same bytes go
// through the form, percent and multipart readers directly, the multipart boundary being the
// input's first line.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "daemon/http/extract.h"
#include "daemon/http/form.h"
#include "daemon/http/multipart.h"
#include "daemon/http/router.h"
#include "fuzz/fuzz_support.h"
#include "testing/loopback_server.h"

namespace varmello::daemon {
// The service core defines the real one; the routes here take no state.
struct AppState {};
}  // namespace varmello::daemon

namespace {

namespace asio = boost::asio;
using namespace varmello;
using namespace varmello::daemon::http;

// Longer than the server's own deadlines below: a connection still open after it hangs.
constexpr int kReadTimeoutSeconds = 15;

struct EchoRecord {
  std::string name;
  std::optional<std::uint32_t> limit;
  bool all = false;
};
VARMELLO_RECORD(EchoRecord, JREQ(name), JREQ(limit), JDEF(all));

Router routes(daemon::AppState& state) {
  Router open;
  open.post("/echo",
            [](daemon::AppState&, Request& request) -> asio::awaitable<Response> {
              auto body = co_await request.body();
              if (!body) co_return text_response(413, "refused");
              co_return text_response(200, std::string(*body));
            })
      .post("/form",
            [](daemon::AppState&, Request& request) -> asio::awaitable<Response> {
              auto record = co_await form_body<EchoRecord>(request);
              if (!record) co_return std::move(record).error();
              co_return text_response(200, record->name);
            })
      .post("/upload",
            [](daemon::AppState&, Request& request) -> asio::awaitable<Response> {
              auto parts = co_await multipart_body(request);
              if (!parts) co_return std::move(parts).error();
              std::string names;
              for (const MultipartPart& part : *parts) names += part.name + "\n";
              co_return text_response(200, names);
            })
      .get("/items/{id}/files/{name}",
           [](daemon::AppState&, Request& request) -> asio::awaitable<Response> {
             auto query = parse_form_urlencoded(request.query().value_or(""));
             co_return text_response(200, std::string(request.path_param("id")) + "/" +
                                              std::string(request.path_param("name")) + " " +
                                              std::to_string(query.size()));
           })
      .get("/ws", [](daemon::AppState&, Request& request) -> asio::awaitable<Response> {
        co_return websocket_upgrade(request, WebSocketMode::read_write,
                                    [](WebSocket socket) -> asio::awaitable<void> {
                                      for (;;) {
                                        auto message = co_await socket.receive();
                                        if (!message) break;
                                        auto sent = co_await socket.send_binary(message->data);
                                        if (!sent) break;
                                      }
                                    });
      });
  Router guarded;
  guarded.get("/api/secret", [](daemon::AppState&, Request&) -> asio::awaitable<Response> {
    co_return text_response(200, "secret");
  });
  guarded.require_token("fuzz-token");
  open.merge(std::move(guarded)).with_state(state);
  return open;
}

testing::LoopbackServer& server() {
  // Never destroyed: the server's threads run until the process exits.
  static testing::LoopbackServer* running = [] {
    static daemon::AppState state;
    auto router = std::make_shared<const Router>(routes(state));
    if (!router->status()) std::abort();
    ServerOptions options;
    options.idle_timeout = std::chrono::seconds(2);
    options.body_timeout = std::chrono::milliseconds(500);
    options.write_timeout = std::chrono::milliseconds(2'000);
    options.websocket_idle_timeout = std::chrono::milliseconds(2'000);
    options.header_limit = 8'192;
    return new testing::LoopbackServer(
        [router](Request& request) { return router->handle(request); }, "127.0.0.1:0",
        std::move(options));
  }();
  return *running;
}

// connect(), also when libFuzzer's time-out alarm (every few seconds) interrupts it: the
// connection then goes on being made, and is waited for.
bool connect_to(int fd, const sockaddr_in& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINTR) return false;
  pollfd wanted{.fd = fd, .events = POLLOUT, .revents = 0};
  int ready = 0;
  do {
    ready = ::poll(&wanted, 1, kReadTimeoutSeconds * 1000);
  } while (ready < 0 && errno == EINTR);
  int error = 0;
  socklen_t length = sizeof error;
  if (ready != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  errno = error;
  return error == 0;
}

void exchange(std::uint16_t port, std::string_view bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  timeval timeout{.tv_sec = kReadTimeoutSeconds, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!connect_to(fd, address)) {
    std::fprintf(stderr, "http_request: no connection to the server: %s\n", std::strerror(errno));
    std::abort();
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server closed the connection early (a refused head, say)
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char buffer[16'384];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The server kept the connection open past every deadline it has.
      std::abort();
    }
    break;
  }
  ::close(fd);
}

void read_directly(std::string_view text) {
  (void)parse_form_urlencoded(text);
  (void)percent_decode(text);
  const std::size_t line_end = text.find("\r\n");
  if (line_end == std::string_view::npos) return;
  std::string_view first = text.substr(0, line_end);
  (void)multipart_boundary(first);
  if (first.starts_with("--")) (void)parse_multipart(text, first.substr(2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  read_directly(bytes);
  exchange(server().port(), bytes);
  return 0;
}
