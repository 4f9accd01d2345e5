#pragma once
// The fixture of the tests that every endpoint implementation must pass, run against each of
// them: the in-memory network and QUIC over UDP on 127.0.0.1.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/endpoint_quic_internal.h"
#include "net/net_test_support.h"

namespace varmello::net::testing {

namespace asio = boost::asio;
using base::Result;

inline constexpr std::string_view kAlpn = "test/echo/1";

// One implementation under test: how to bind an endpoint, and how to make one go silent as if
// its machine vanished from the network.
struct Transport {
  std::string name;
  std::function<asio::awaitable<Result<Endpoint>>(EndpointConfig)> bind;
  std::function<void(Endpoint&)> vanish;
};

inline Transport memory_transport() {
  auto network = std::make_shared<MemoryNetwork>();
  return {"memory", [network](EndpointConfig config) { return network->bind(std::move(config)); },
          [network](Endpoint& endpoint) { network->set_reachable(endpoint.node_id(), false); }};
}

inline Transport quic_transport() {
  return {"quic", [](EndpointConfig config) { return Endpoint::bind(std::move(config)); },
          [](Endpoint& endpoint) { detail::make_quic_endpoint_vanish(endpoint); }};
}

class EndpointTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    transport_ = GetParam() == "memory" ? memory_transport() : quic_transport();
  }

  // Not coroutines themselves: g++ 12 miscompiles initializer lists in a coroutine's default
  // arguments and call expressions, so the lists are built here.
  asio::awaitable<Result<Endpoint>> bind() { return bind_with(alpn_list(kAlpn), {}); }
  asio::awaitable<Result<Endpoint>> bind(TransportConfig transport) {
    return bind_with(alpn_list(kAlpn), transport);
  }
  static std::vector<std::string> alpn_list(std::string_view first, std::string_view second = {}) {
    std::vector<std::string> list{std::string(first)};
    if (!second.empty()) list.emplace_back(second);
    return list;
  }

  // A server and a client on the transport under test (the server bound with
  // `server_transport`, the client with `client_transport`), the client's connection to the
  // server and the server's side of it.
  struct Linked {
    Endpoint server;
    Endpoint client;
    Connection dialled;
    Connection accepted;
  };
  asio::awaitable<Result<Linked>> linked() { return linked(TransportConfig{}, TransportConfig{}); }
  asio::awaitable<Result<Linked>> linked(TransportConfig server_transport) {
    return linked(server_transport, TransportConfig{});
  }
  asio::awaitable<Result<Linked>> linked(TransportConfig server_transport,
                                         TransportConfig client_transport) {
    auto server = co_await bind(server_transport);
    if (!server) co_return server.error();
    auto client = co_await bind(client_transport);
    if (!client) co_return client.error();
    auto dialled = co_await client->connect(server->address(), kAlpn);
    if (!dialled) co_return dialled.error();
    auto accepted = co_await server->accept();
    if (!accepted) co_return accepted.error();
    co_return Linked{std::move(*server), std::move(*client), std::move(*dialled),
                     std::move(*accepted)};
  }

  asio::awaitable<Result<Endpoint>> bind_with(std::vector<std::string> alpns,
                                              TransportConfig transport) {
    EndpointConfig config;
    config.alpns = std::move(alpns);
    config.bind_addresses = {SocketAddress::loopback_v4()};
    config.transport = transport;
    co_return co_await transport_.bind(std::move(config));
  }

  // Writes `data` on `send` and finishes it in the background, while the caller reads.
  static void spawn_writer(asio::any_io_executor executor, SendStream send, std::string data) {
    asio::co_spawn(executor, write_and_finish(std::move(send), std::move(data)), asio::detached);
  }
  static asio::awaitable<void> write_and_finish(SendStream send, std::string data) {
    auto written = co_await send.write_all(data);
    if (!written) ADD_FAILURE() << written.error();
    (void)send.finish();
  }

  Transport transport_;
};

}  // namespace varmello::net::testing
