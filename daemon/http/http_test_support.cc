#include "daemon/http/http_test_support.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/dynamic_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <stdexcept>

#include "base/syscall.h"

namespace varmello::daemon::http::testing {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

TestServer::TestServer(Router router, ServerOptions options) {
  bind(options);
  server_->start(std::make_shared<const Router>(std::move(router)));
}

TestServer::TestServer(RequestHandler handler, ServerOptions options) {
  bind(options);
  server_->start(std::move(handler));
}

void TestServer::bind(ServerOptions options) {
  std::promise<base::Result<Server>> bound;
  asio::co_spawn(
      context_,
      [&]() -> asio::awaitable<void> {
        bound.set_value(co_await Server::bind(context_.get_executor(), "127.0.0.1:0", options));
      },
      asio::detached);
  for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { context_.run(); });
  auto server = bound.get_future().get();
  if (!server) throw std::runtime_error(server.error().to_string());
  server_.emplace(std::move(*server));
  port_ = server_->local_address().port;
}

TestServer::~TestServer() {
  server_->shutdown();
  server_->wait_stopped(std::chrono::seconds(10));
  server_.reset();
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) thread.join();
}

std::vector<std::string> Reply::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (header_name_equals(key, name)) values.push_back(value);
  }
  return values;
}

struct Client::Impl {
  asio::io_context context;
  tcp::socket socket{context};
  boost::beast::flat_buffer buffer;

  Reply read_reply(bool head_request) {
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(head_request);
    bhttp::read(socket, buffer, parser);
    Reply reply;
    reply.status = parser.get().result_int();
    for (const auto& field : parser.get()) {
      reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    reply.body = std::move(parser.get().body());
    return reply;
  }

  // Whether the server sends bytes or ends the stream before `deadline`. The wait is bounded
  // here: asio's blocking read meets SO_RCVTIMEO's time-out with a poll of its own that never
  // ends, so a socket time-out would turn a missing close into a hang.
  bool readable_before(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd entry{.fd = socket.native_handle(), .events = POLLIN, .revents = 0};
      auto ready = base::sys::poll(std::span(&entry, 1), static_cast<int>(left.count()));
      if (!ready) return false;
      if (*ready > 0) return true;
    }
  }
};

Client::Client(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
}

Client::~Client() = default;

Reply Client::send(std::string_view method, std::string_view target, Headers headers,
                   std::string body) {
  bhttp::request<bhttp::string_body> message;
  message.method_string(method);
  message.target(target);
  message.version(11);
  message.set(bhttp::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers) message.insert(name, value);
  bool has_body = !body.empty() || method == "POST" || method == "PUT";
  message.body() = std::move(body);
  if (has_body) message.prepare_payload();
  bhttp::write(impl_->socket, message);
  return impl_->read_reply(method == "HEAD");
}

Reply Client::send_raw(std::string_view bytes, bool head_request) {
  asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size()));
  return impl_->read_reply(head_request);
}

void Client::write(std::string_view bytes) {
  asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size()));
}

Reply Client::read_reply(bool head_request) { return impl_->read_reply(head_request); }

std::string Client::read_exactly(std::size_t count) {
  std::string received;
  std::size_t buffered = std::min(count, impl_->buffer.size());
  received.append(static_cast<const char*>(impl_->buffer.data().data()), buffered);
  impl_->buffer.consume(buffered);
  std::size_t before = received.size();
  received.resize(count);
  asio::read(impl_->socket, asio::buffer(received.data() + before, count - before));
  return received;
}

std::string Client::read_to_close() {
  const auto deadline = std::chrono::steady_clock::now() + kCloseWithin;
  std::string received(static_cast<const char*>(impl_->buffer.data().data()), impl_->buffer.size());
  impl_->buffer.consume(impl_->buffer.size());
  char scratch[4096];
  for (;;) {
    if (!impl_->readable_before(deadline)) break;
    boost::system::error_code error;
    std::size_t read = impl_->socket.read_some(asio::buffer(scratch), error);
    received.append(scratch, read);
    if (error) break;
  }
  return received;
}

bool Client::closed_by_server() {
  if (!impl_->readable_before(std::chrono::steady_clock::now() + kCloseWithin)) return false;
  char scratch[256];
  boost::system::error_code error;
  // The answer to the last request has been read whole, so any byte here is unexpected.
  std::size_t read = impl_->socket.read_some(asio::buffer(scratch), error);
  return error && read == 0;
}

Reply request(std::uint16_t port, std::string_view method, std::string_view target, Headers headers,
              std::string body) {
  Client client(port);
  return client.send(method, target, std::move(headers), std::move(body));
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0;
  std::size_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

bool connection_refused(std::uint16_t port) {
  asio::io_context context;
  tcp::socket socket(context);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
  return error == asio::error::connection_refused;
}

}  // namespace varmello::daemon::http::testing
