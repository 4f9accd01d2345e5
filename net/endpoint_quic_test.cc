// What only the QUIC endpoint has to show: where its work runs.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <future>
#include <memory>

#include "net/endpoint.h"
#include "net/test_support.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using base::Result;
using testing::run_coroutine;

constexpr std::string_view kAlpn = "test/quic/1";

asio::awaitable<Result<Endpoint>> bind_loopback() {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {SocketAddress::loopback_v4()};
  co_return co_await Endpoint::bind(std::move(config));
}

asio::awaitable<void> dial(Endpoint client, EndpointAddress server,
                           std::shared_ptr<std::promise<bool>> connected) {
  auto connection = co_await client.connect(server, kAlpn);
  connected->set_value(connection.has_value());
}

// The test coroutine runs on a strand. Endpoints bound from it must not put their sockets and
// connections on that strand: while the coroutine holds its thread, a dial made elsewhere still
// completes.
TEST(QuicEndpointTest, AnEndpointBoundFromAStrandDoesNotRunOnIt) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto server = co_await bind_loopback();
    CO_ASSERT_OK(server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    auto connected = std::make_shared<std::promise<bool>>();
    auto outcome = connected->get_future();
    auto executor = co_await asio::this_coro::executor;
    auto& context = asio::query(executor, asio::execution::context);
    asio::co_spawn(static_cast<asio::io_context&>(context).get_executor(),
                   dial(*client, server->address(), connected), asio::detached);
    // Blocks this strand's thread on purpose.
    bool finished = outcome.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the dial waited for the strand of the coroutine that bound";
    if (finished) {
      EXPECT_TRUE(outcome.get());
    }
    co_await client->close();
    co_await server->close();
  });
}

}  // namespace
}  // namespace varmello::net
