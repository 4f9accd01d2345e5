#pragma once
// For tests: two endpoints on an in-memory network with one stream between them, announced to
// the acceptor by an empty data frame (a stream reaches the acceptor with its first byte).

#include <boost/asio/awaitable.hpp>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "sync/engine/frames.h"

namespace varmello::sync::test_support {

struct StreamPair {
  std::vector<net::Endpoint> endpoints;
  std::vector<net::Connection> connections;
  std::optional<net::BiStream> near;  // the dialler's side
  std::optional<net::BiStream> far;   // the acceptor's side
};

inline boost::asio::awaitable<base::Result<StreamPair>> open_stream_pair(
    net::MemoryNetwork& network) {
  StreamPair pair;
  net::EndpointConfig server_config;
  server_config.alpns = {"varmello/sync/1"};
  CO_TRY_ASSIGN(auto server, co_await network.bind(std::move(server_config)));
  net::EndpointConfig client_config;
  CO_TRY_ASSIGN(auto client, co_await network.bind(std::move(client_config)));
  std::string alpn = "varmello/sync/1";
  CO_TRY_ASSIGN(auto dialled, co_await client.connect(server.address(), alpn));
  CO_TRY_ASSIGN(auto accepted, co_await server.accept());
  CO_TRY_ASSIGN(auto near, co_await dialled.open_bi());
  std::array<std::uint8_t, 5> announce = {2, 0, 0, 0, 0};
  auto wrote = co_await near.send.write_all(std::span<const std::uint8_t>(announce));
  if (!wrote) co_return std::unexpected(wrote.error());
  CO_TRY_ASSIGN(auto far, co_await accepted.accept_bi());
  auto first = co_await read_frame(far.recv);
  if (!first || first->tag != kDataFrameTag || !first->payload.empty()) {
    co_return std::unexpected(base::Error::internal("the announcing frame did not arrive"));
  }
  pair.endpoints.push_back(std::move(server));
  pair.endpoints.push_back(std::move(client));
  pair.connections.push_back(std::move(dialled));
  pair.connections.push_back(std::move(accepted));
  pair.near.emplace(std::move(near));
  pair.far.emplace(std::move(far));
  co_return pair;
}

}  // namespace varmello::sync::test_support
