// The stop and the reload of an engine whose round dials a peer that never answers: a LAN host
// gone away, its address still known (packets to it are dropped) or looked for on the local
// network with no answer. Endpoints are real QUIC ones on loopback, each on the network thread
// of its own, as the service runs them.

#include "sync/service/sync_service.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/file_io.h"
#include "net/discovery.h"
#include "net/endpoint.h"
#include "net/net_test_support.h"
#include "net/unanswered_lookup_test_support.h"
#include "sync/config/peer_store.h"
#include "sync/engine/node_context.h"
#include "sync/engine/state.h"
#include "sync/service/sync_service_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using net::testing::run_coroutine;
using net::testing::UnansweredLookup;
using test_support::eventually;

// A UDP socket on loopback that takes packets and never answers them.
class SilentHost {
 public:
  SilentHost() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentHost() { ::close(fd_); }
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;

  net::SocketAddress address() const { return net::SocketAddress::loopback_v4(port_); }
  // Whether a packet (a dial's first) has come.
  bool dialled() const {
    int pending = 0;
    return ::ioctl(fd_, FIONREAD, &pending) == 0 && pending > 0;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Reloads or shuts `service` down; either ends well within 10 s (a generous bound: a stop that
// waits for a dial's or a scan's own end takes 20 s or more).
asio::awaitable<void> stop_within_bound(SyncService& service, bool reload) {
  auto began = std::chrono::steady_clock::now();
  if (reload) {
    co_await service.reload();
  } else {
    co_await service.shutdown();
  }
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, 10s) << "the stop took "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                       << " ms";
}

class SyncServiceStopTest : public test_support::EmbeddedServiceTest {
 protected:
  // `name`'s options with a real QUIC endpoint on loopback that finds peers through `lookup`.
  SyncServiceOptions quic_options(const std::string& name, std::shared_ptr<net::Discovery> lookup) {
    auto options = options_for(name, test_support::unused_port());
    auto services = options.engine_services;
    options.engine_services = [services, lookup](const fs::path& dir) {
      EngineServices quic = services(dir);
      quic.network_thread = true;
      quic.bind.bind = [](net::EndpointConfig config) {
        config.bind_addresses = {net::SocketAddress::loopback_v4(0)};
        return net::Endpoint::bind(std::move(config));
      };
      quic.bind.mdns = [lookup](const net::Endpoint&)
          -> asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> { co_return lookup; };
      return quic;
    };
    return options;
  }

  // `name`'s engine knows the peer `id`.
  void knows(const std::string& name, const net::NodeId& id) {
    PeerStore store;
    std::vector<std::string> ids = {id.to_string()};
    ASSERT_TRUE(store.merge_and_save_to(NodePaths::in(settings_dir(name)).peers, ids, ""));
  }
};

enum class Gone { address_drops_packets, lookup_unanswered };

struct StopCase {
  const char* what;
  Gone gone;
  bool reload;  // a reload instead of the shutdown
};

// Each stop ends within a few seconds (it waited for the dial's 20 s bound before), the engine's
// state file is whole afterwards, and a reload starts the next engine.
TEST_F(SyncServiceStopTest, AStopEndsTheDialOfAPeerThatNeverAnswers) {
  const StopCase cases[] = {
      {"shutdown, address known", Gone::address_drops_packets, false},
      {"reload, address known", Gone::address_drops_packets, true},
      {"shutdown, lookup unanswered", Gone::lookup_unanswered, false},
      {"reload, lookup unanswered", Gone::lookup_unanswered, true},
  };
  int index = 0;
  for (const StopCase& stop : cases) {
    SCOPED_TRACE(stop.what);
    std::string name = "n" + std::to_string(index++);
    SilentHost host;
    net::NodeId gone_id = net::SecretKey::generate().public_key();
    std::shared_ptr<net::Discovery> lookup;
    std::shared_ptr<UnansweredLookup> unanswered;
    if (stop.gone == Gone::address_drops_packets) {
      auto book = std::make_shared<net::StaticDiscovery>();
      book->add(net::EndpointAddress{gone_id, std::nullopt, {host.address()}});
      lookup = book;
    } else {
      unanswered = std::make_shared<UnansweredLookup>();
      lookup = unanswered;
    }
    knows(name, gone_id);
    auto options = quic_options(name, lookup);
    run_coroutine(
        [&]() -> asio::awaitable<void> {
          auto service = co_await SyncService::start(test_support::unused_port(), options);
          std::function<bool()> dialling = [&] {
            return unanswered ? unanswered->asked.load() : host.dialled();
          };
          CO_ASSERT_TRUE(co_await eventually(dialling, 30s));
          co_await stop_within_bound(service, stop.reload);
          if (stop.reload) {
            EXPECT_EQ(co_await service.mode_label(), "embedded");
            EXPECT_EQ(service.running_engines(), 1);
            co_await service.shutdown();
          }
          EXPECT_EQ(service.running_engines(), 0);
          EXPECT_TRUE(SyncState::load(NodePaths::in(settings_dir(name)).state).has_value());
        },
        std::chrono::seconds(120));
  }
}

// A scan of a large folder: each file's read here waits until the engine is told to stop, as
// on a disk that never finishes while the stop comes, so that the scan is still in progress
// however slowly the machine runs the test (a scan started by the watcher while the files were
// still being written cannot finish first either). The stop cuts the scan short (it waited for
// all of it before) and the state file is left as it was, none of the files half recorded.
TEST_F(SyncServiceStopTest, AStopCutsTheScanOfALargeFolderShort) {
  for (bool reload : {false, true}) {
    SCOPED_TRACE(reload ? "reload" : "shutdown");
    std::string name = reload ? "reloaded" : "stopped";
    auto options = options_for(name, test_support::unused_port());
    auto hashing = std::make_shared<std::atomic<bool>>(false);
    auto services = options.engine_services;
    options.engine_services = [services, hashing](const fs::path& dir) {
      EngineServices slow = services(dir);
      std::shared_ptr<EngineAbort> abort = slow.abort;
      slow.scan.before_hash = [hashing, abort](std::string_view) {
        hashing->store(true);
        // Bounded, so that a stop that never reaches the engine fails the test, not hangs it.
        auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!abort->raised() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(5ms);
        }
      };
      return slow;
    };
    run_coroutine(
        [&]() -> asio::awaitable<void> {
          auto service = co_await SyncService::start(test_support::unused_port(), options);
          auto handle = co_await test_support::handle_of(service);
          CO_ASSERT_TRUE(handle != nullptr);
          std::function<bool()> online = [&] {
            return handle->status.current().state_label.starts_with("Online");
          };
          CO_ASSERT_TRUE(co_await eventually(online, 10s));
          for (int i = 0; i < 600; ++i) {
            CO_ASSERT_OK(
                base::write_file(handle->config.sync_dir / ("f" + std::to_string(i)), "x"));
          }
          CO_ASSERT_OK(co_await service.sync_now());
          std::function<bool()> scanning = [&] { return hashing->load(); };
          CO_ASSERT_TRUE(co_await eventually(scanning, 30s));
          co_await stop_within_bound(service, reload);
          if (reload) co_await service.shutdown();
          EXPECT_EQ(service.running_engines(), 0);
          auto state = SyncState::load(NodePaths::in(settings_dir(name)).state);
          CO_ASSERT_TRUE(state.has_value());
          EXPECT_FALSE(state->entries.contains("f0"));
        },
        std::chrono::seconds(180));
  }
}

}  // namespace
}  // namespace varmello::sync
