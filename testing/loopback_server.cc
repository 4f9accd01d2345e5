#include "testing/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <stdexcept>

namespace varmello::testing {

namespace {

// Two threads run the server, so that connections really meet on its strands. Under clang before
// 18 one: its coroutines, resumed on another thread than the one they suspended on, may use the
// first thread's thread-local state (such as asio's record of the strand running there) or
// their frame after suspending (LLVM issues 63022, 65054, 72006). The libFuzzer build reported
// two threads inside one connection's strand and frames resumed after they had ended; the g++
// build is not affected.
#if defined(__clang__) && __clang_major__ < 18
constexpr int kServerThreads = 1;
#else
constexpr int kServerThreads = 2;
#endif

// use_future needs a default-constructible result.
boost::asio::awaitable<std::optional<base::Result<daemon::http::Server>>> bind_loopback(
    boost::asio::any_io_executor executor, std::string address,
    daemon::http::ServerOptions options) {
  auto bound = co_await daemon::http::Server::bind(executor, address, std::move(options));
  co_return std::optional<base::Result<daemon::http::Server>>(std::move(bound));
}

}  // namespace

LoopbackServer::LoopbackServer(daemon::http::RequestHandler handler)
    : LoopbackServer(std::move(handler), "127.0.0.1:0", daemon::http::ServerOptions{}) {}

LoopbackServer::LoopbackServer(daemon::http::RequestHandler handler, std::string bind_address,
                               daemon::http::ServerOptions options) {
  for (int i = 0; i < kServerThreads; ++i) threads_.emplace_back([this] { context_.run(); });
  auto bound = boost::asio::co_spawn(context_,
                                     bind_loopback(context_.get_executor(), std::move(bind_address),
                                                   std::move(options)),
                                     boost::asio::use_future)
                   .get();
  if (!bound->has_value()) {
    throw std::runtime_error("cannot bind the test server: " + (*bound).error().to_string());
  }
  server_.emplace(std::move(**bound));
  port_ = server_->local_address().port;
  server_->start(std::move(handler));
}

LoopbackServer::~LoopbackServer() {
  server_->shutdown();
  server_->wait_stopped(std::chrono::seconds(10));
  server_.reset();
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) thread.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::uint16_t closed_loopback_port() {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor acceptor(
      context, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

bool accepts_loopback_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace varmello::testing
