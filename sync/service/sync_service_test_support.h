#pragma once
// What the sync service's tests share: a sandbox with one settings folder per service, and the
// options that run the engine on the in-memory network.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "net/endpoint_memory.h"
#include "sync/engine/engine_test_support.h"
#include "sync/service/sync_service.h"
#include "sync/service/sync_service_internal.h"

namespace varmello::sync::test_support {

// Waits on the coroutine's executor until `condition` holds or `limit` passes.
inline boost::asio::awaitable<bool> eventually(std::function<bool()> condition,
                                               std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) co_return false;
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return true;
}

// A loopback port that nothing listens on (taken and given back).
inline std::uint16_t unused_port() {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket);
  return ntohs(address.sin_port);
}

class ServiceSandboxTest : public EngineSandboxTest {
 protected:
  std::filesystem::path settings_dir(const std::string& name) const {
    return root() / name / "settings";
  }
  Environment env_for(const std::string& name) const {
    return Environment::from_map({{"VARMELLO_CONFIG_DIR", settings_dir(name).native()},
                                  {"HOME", (root() / name / "home").native()},
                                  {"VARMELLO_NETWORK_MODE", "local_only"},
                                  {"VARMELLO_DEVICE_NAME", name}});
  }
  // The engine binds on the in-memory network; the bridge is looked for on `bridge_port`.
  SyncServiceOptions options_for(const std::string& name, std::uint16_t bridge_port) {
    SyncServiceOptions options{.env = env_for(name)};
    options.bridge.port = bridge_port;
    auto network = network_;
    auto env = options.env;
    auto binds = binds_;
    options.engine_services = [network, env, binds](const std::filesystem::path& dir) {
      EngineServices services;
      services.settings_dir = dir;
      services.env = env;
      services.settle = std::chrono::milliseconds(50);
      services.online_wait = std::chrono::milliseconds(100);
      services.bind.bind = [network, binds](net::EndpointConfig config) {
        binds->fetch_add(1);
        return network->bind(std::move(config));
      };
      services.bind.mdns = [network](const net::Endpoint&)
          -> boost::asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> {
        co_return network->discovery();
      };
      return services;
    };
    return options;
  }

  std::shared_ptr<net::MemoryNetwork> network_ = std::make_shared<net::MemoryNetwork>();
  std::shared_ptr<std::atomic<int>> binds_ = std::make_shared<std::atomic<int>>(0);
};

// A sandbox for services that run their engine embedded.
class EmbeddedServiceTest : public ServiceSandboxTest {
 protected:
  // An embedded service: the service's own port is the bridge port, so nothing is probed.
  boost::asio::awaitable<SyncService> start_embedded(const char* name) {
    std::uint16_t port = unused_port();
    auto options = options_for(name, port);
    co_return co_await SyncService::start(port, std::move(options));
  }
};

// The embedded engine's handle of a service, or none when it runs none.
inline boost::asio::awaitable<std::shared_ptr<DashboardHandle>> handle_of(
    const SyncService& service) {
  auto target = co_await service.embedded_or_bridge();
  if (!target) co_return nullptr;
  auto* handle = std::get_if<std::shared_ptr<DashboardHandle>>(&*target);
  co_return handle ? *handle : nullptr;
}

}  // namespace varmello::sync::test_support
