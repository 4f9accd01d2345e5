#pragma once
// Two (or more) real peer RPC nodes on QUIC endpoints bound to 127.0.0.1, for the node's tests.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/blocking.h"
#include "net/endpoint.h"
#include "net/net_test_support.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::sync::testing {

// A screen host with two displays whose captures are known bytes; the second display's
// capture in a multi-display capture fails.
class FakeHost final : public RemoteHostBackend {
 public:
  base::Result<std::vector<RemoteDisplayInfo>> list_displays() override {
    return std::vector<RemoteDisplayInfo>{RemoteDisplayInfo{.index = 1,
                                                            .display_id = 11,
                                                            .name = "Main",
                                                            .x = 0,
                                                            .y = 0,
                                                            .width = 1920,
                                                            .height = 1080,
                                                            .pixel_width = 1920,
                                                            .pixel_height = 1080,
                                                            .is_main = true},
                                          RemoteDisplayInfo{.index = 2,
                                                            .display_id = 12,
                                                            .name = "Side",
                                                            .x = -1280,
                                                            .y = 0,
                                                            .width = 1280,
                                                            .height = 1024,
                                                            .pixel_width = 1280,
                                                            .pixel_height = 1024,
                                                            .is_main = false}};
  }
  base::Result<std::vector<std::uint8_t>> capture_display(std::uint32_t index,
                                                          std::uint32_t) override {
    if (index > 2) return base::Error::not_found("no display " + std::to_string(index));
    return jpeg_of(index);
  }
  std::vector<DisplayCapture> capture_all_displays(std::uint32_t) override {
    auto displays = *list_displays();
    return {DisplayCapture{displays[0], jpeg_of(1), 7},
            DisplayCapture{displays[1], std::string("capture failed"), 3}};
  }
  RemoteInputResult send_input(const RemoteInputEvent& event) override {
    inputs.fetch_add(1);
    return RemoteInputResult{
        .ok = true, .needs_accessibility = false, .detail = "injected " + event.action};
  }
  static std::vector<std::uint8_t> jpeg_of(std::uint32_t index) {
    std::string text = "\xFF\xD8jpeg-of-display-" + std::to_string(index);
    return {text.begin(), text.end()};
  }
  std::atomic<int> inputs{0};
};

struct TestPeer {
  std::optional<net::Endpoint> endpoint;
  std::shared_ptr<RemoteP2pNode> node;
  std::shared_ptr<FakeHost> host;
  std::string id() const { return node->node_id(); }
};

// The io_context's own executor: nodes spread their work over all its threads rather than
// over the test's strand.
inline boost::asio::awaitable<boost::asio::any_io_executor> plain_executor() {
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::io_context* io = base::detail::io_context_of(executor);
  if (io) co_return io->get_executor();
  co_return executor;
}

inline boost::asio::awaitable<base::Result<net::Endpoint>> bind_loopback_endpoint() {
  net::EndpointConfig config;
  config.alpns = {std::string(kRemoteAlpn)};
  config.bind_addresses = {net::SocketAddress::loopback_v4(0)};
  co_return co_await net::Endpoint::bind(std::move(config));
}

inline boost::asio::awaitable<base::Result<TestPeer>> start_peer(std::string name,
                                                                 RemoteNodeOptions options) {
  auto endpoint = co_await bind_loopback_endpoint();
  if (!endpoint) co_return endpoint.error();
  TestPeer peer;
  peer.endpoint = *endpoint;
  peer.host = std::make_shared<FakeHost>();
  auto executor = co_await plain_executor();
  peer.node = RemoteP2pNode::from_endpoint(executor, *endpoint, std::move(name),
                                           LanDiscoverySwitch::off, peer.host, options);
  co_return peer;
}

inline boost::asio::awaitable<base::Result<TestPeer>> start_peer(std::string name) {
  RemoteNodeOptions defaults;
  co_return co_await start_peer(std::move(name), defaults);
}

// Lets `from` dial `to` at its loopback address.
inline void introduce(const TestPeer& from, const TestPeer& to) {
  net::EndpointAddress address = *to.node->endpoint_addr();
  from.node->address_book().upsert(std::move(address), AddressTrust::configured);
}

inline boost::asio::awaitable<void> stop_peer(TestPeer& peer) {
  peer.node->stop();
  if (peer.endpoint) co_await peer.endpoint->close();
}

}  // namespace varmello::sync::testing
