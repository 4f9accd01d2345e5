// Two endpoints in two network namespaces, joined by a veth pair, that know nothing of each
// other but their node ids: the dialler finds the listener by mDNS alone and connects. Needs
// root (network namespaces) and `ip` from iproute2; skipped with a message otherwise.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <future>
#include <optional>
#include <thread>

#include "net/endpoint.h"
#include "net/mdns.h"
#include "testing/namespace_thread.h"
#include "testing/network_namespace_pair.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::string_view kAlpn = "test/netns/1";

// Binds an endpoint and attaches an mDNS discovery to it. Both sides of the test use it, so
// neither is configured with the other's address.
asio::awaitable<base::Result<Endpoint>> bind_with_mdns() {
  EndpointConfig config;  // every interface, ephemeral port
  config.alpns = {std::string(kAlpn)};
  CO_TRY_ASSIGN(Endpoint endpoint, co_await Endpoint::bind(std::move(config)));
  // The endpoint has to be bound first, because the discovery is created for its node id.
  CO_TRY_ASSIGN(auto mdns, co_await MdnsDiscovery::create(endpoint.node_id()));
  endpoint.add_discovery(std::move(mdns));
  co_return endpoint;
}

TEST(MdnsNamespaces, EndpointsInTwoNamespacesFindEachOtherByMdnsAlone) {
  // An environment that can't provide namespaces skips the test, as does a failed setup just
  // below; from there on, problems count as failures.
  if (auto reason = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
  auto namespaces = varmello::testing::NetworkNamespacePair::create("10.77.0.1/24", "10.77.0.2/24");
  if (!namespaces) GTEST_SKIP() << "cannot set up network namespaces: " << namespaces.error();

  // Declared before the threads, so that they outlive the coroutines that fill them.
  std::promise<base::Result<NodeId>> listener_id;
  // Results travel from the two coroutines to the test body through promises. If the listener
  // can't bind, only its id promise is set, with the error; the test stops at that assertion and
  // never waits for this one.
  std::promise<base::Result<std::string>> served;
  std::promise<void> listener_done;
  std::promise<void> dialler_done;
  std::promise<base::Result<std::string>> answered;
  std::promise<std::optional<SocketAddress>> dialled_address;

  // Each side's coroutine must be spawned on the io of its own thread, since that thread is what
  // ties its sockets to one end of the pair.
  varmello::testing::NamespaceThread listener((*namespaces)->a());
  ASSERT_TRUE(listener.status.has_value()) << listener.status.error();
  varmello::testing::NamespaceThread dialler((*namespaces)->b());
  ASSERT_TRUE(dialler.status.has_value()) << dialler.status.error();

  // The completion handler runs however the coroutine ends, early returns included, and drops any
  // exception. The done promise therefore says that the side has finished, not that it succeeded.
  asio::co_spawn(
      listener.io,
      [&]() -> asio::awaitable<void> {
        auto endpoint = co_await bind_with_mdns();
        if (!endpoint) {
          listener_id.set_value(endpoint.error());
          co_return;
        }
        // Published before accept() suspends, because the dialler isn't started until the test
        // body has this id.
        listener_id.set_value(endpoint->node_id());
        auto connection = co_await endpoint->accept();
        if (!connection) {
          served.set_value(connection.error());
          co_return;
        }
        auto stream = co_await connection->accept_bi();
        if (!stream) {
          served.set_value(stream.error());
          co_return;
        }
        // Reads up to the end of the stream, which is why the dialler calls finish() before it
        // waits for the echo.
        auto request = co_await stream->recv.read_to_end(1024);
        if (request) {
          (void)co_await stream->send.write_all("echo: " + *request);
          (void)stream->send.finish();
          // Passes on the dialler's address as the listener sees it, so that the test can check
          // which namespace the connection came from.
          served.set_value(connection->remote_address().value_or(SocketAddress()).to_string());
        } else {
          served.set_value(request.error());
        }
        // The dialler closes the connection once it has read the echo. Waiting for that here keeps
        // the endpoint open until the reply has been delivered.
        co_await connection->closed();
        co_await endpoint->close();
      },
      [&](std::exception_ptr) { listener_done.set_value(); });

  auto id_future = listener_id.get_future();
  // Bounded, so a listener that never comes up fails the test instead of hanging it.
  ASSERT_EQ(id_future.wait_for(20s), std::future_status::ready);
  auto id = id_future.get();
  ASSERT_TRUE(id.has_value()) << id.error();

  asio::co_spawn(
      dialler.io,
      [&]() -> asio::awaitable<void> {
        auto endpoint = co_await bind_with_mdns();
        if (!endpoint) {
          answered.set_value(endpoint.error());
          co_return;
        }
        // Only the node id: the address comes from mDNS.
        auto connection = co_await endpoint->connect(*id, kAlpn, {15s});
        if (!connection) {
          answered.set_value(connection.error());
          co_return;
        }
        // Set before any stream work, so it is ready whenever a successful answer is.
        dialled_address.set_value(connection->remote_address());
        auto stream = co_await connection->open_bi();
        if (!stream) {
          answered.set_value(stream.error());
          co_return;
        }
        (void)co_await stream->send.write_all(std::string("hello"));
        (void)stream->send.finish();
        answered.set_value(co_await stream->recv.read_to_end(1024));
        connection->close(0, "done");
        co_await endpoint->close();
      },
      [&](std::exception_ptr) { dialler_done.set_value(); });

  auto answer_future = answered.get_future();
  // Longer than the 15 s handed to connect(), which leaves room for a failed dial to arrive here
  // as its own error.
  ASSERT_EQ(answer_future.wait_for(30s), std::future_status::ready);
  auto answer = answer_future.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, "echo: hello");
  // Needs no timeout: the answer was checked to be a success, and on that path the address was set
  // earlier.
  auto address = dialled_address.get_future().get();
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->ip_string(), "10.77.0.1");
  auto served_future = served.get_future();
  // The listener sets this after writing the echo, so the answer can get here first and a short
  // wait is needed.
  ASSERT_EQ(served_future.wait_for(10s), std::future_status::ready);
  auto served_from = served_future.get();
  ASSERT_TRUE(served_from.has_value()) << served_from.error();
  // Only the prefix is compared, since the dialler's port is ephemeral.
  EXPECT_TRUE(served_from->starts_with("10.77.0.2:")) << *served_from;
  // Both sides close their endpoints before the namespaces go.
  EXPECT_EQ(dialler_done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(listener_done.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace varmello::net
