#include "net/net_test_support.h"

#include <boost/asio/detached.hpp>

#include <memory>

namespace varmello::net::testing {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> echo_stream(BiStream stream) {
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    auto count = co_await stream.recv.read_some(buffer);
    if (!count || *count == 0) break;
    auto written = co_await stream.send.write_all(std::span(buffer.data(), *count));
    if (!written) co_return;
  }
  (void)stream.send.finish();
}

asio::awaitable<void> echo_connection(asio::any_io_executor executor, Connection connection) {
  for (;;) {
    auto stream = co_await connection.accept_bi();
    if (!stream) co_return;
    asio::co_spawn(executor, echo_stream(std::move(*stream)), asio::detached);
  }
}

asio::awaitable<void> accept_loop(asio::any_io_executor executor, Endpoint server) {
  for (;;) {
    auto connection = co_await server.accept();
    if (!connection) co_return;
    asio::co_spawn(executor, echo_connection(executor, *connection), asio::detached);
  }
}

asio::awaitable<void> write_and_finish(std::shared_ptr<SendStream> send, std::string data) {
  auto written = co_await send->write_all(data);
  if (written) (void)send->finish();
}

}  // namespace

void spawn_echo_server(asio::any_io_executor executor, Endpoint server) {
  asio::co_spawn(executor, accept_loop(executor, std::move(server)), asio::detached);
}

void spawn_echo_connection(asio::any_io_executor executor, Connection connection) {
  asio::co_spawn(executor, echo_connection(executor, std::move(connection)), asio::detached);
}

asio::awaitable<base::Result<std::string>> echo_round_trip(Connection connection,
                                                           std::string data) {
  CO_TRY_ASSIGN(auto stream, co_await connection.open_bi());
  auto executor = co_await asio::this_coro::executor;
  auto send = std::make_shared<SendStream>(std::move(stream.send));
  std::size_t size = data.size();
  asio::co_spawn(executor, write_and_finish(send, std::move(data)), asio::detached);
  co_return co_await stream.recv.read_to_end(size + 1024);
}

std::string test_pattern(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& c : data) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return data;
}

}  // namespace varmello::net::testing
