// A folder-sync engine in a process of its own, for the tests that kill it: it runs one engine
// on QUIC over 127.0.0.1 until it is killed or told to stop on its standard input.
//
//   sync_engine_child SETTINGS_DIR SYNC_DIR KEY NAME ADDRESS_FOLDER [PEER_ID]
//
// It writes its node id to SETTINGS_DIR/node_id before it binds; peers find each other through the
// address files of ADDRESS_FOLDER. Without a network profile in SETTINGS_DIR it runs in the
// local-only mode on 127.0.0.1; with one ("network_sovereignty.json", which may name a relay
// whose credential is SETTINGS_DIR's "relay_credentials.json") in that profile's mode on every
// interface, as a machine whose peers are elsewhere does.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <cstdio>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "sync/config/peer_store.h"
#include "sync/config/relay_credentials.h"
#include "sync/config/sovereignty.h"
#include "sync/config/sync_key.h"
#include "sync/engine/address_book_test_support.h"
#include "sync/engine/engine.h"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace varmello;
using namespace varmello::sync;

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s SETTINGS_DIR SYNC_DIR KEY NAME ADDRESS_FOLDER [PEER_ID]\n",
                 argv[0]);
    return 2;
  }
  fs::path settings_dir = argv[1];
  Config config;
  config.sync_dir = argv[2];
  config.key = argv[3];
  config.normalized_key = *normalize_key(config.key);
  config.device_name = argv[4];
  config.sync_interval_secs = 1;
  config.network_mode = NetworkSovereigntyMode::LocalOnly;
  const bool own_profile = fs::exists(settings_dir / "network_sovereignty.json");
  if (own_profile) {
    config.network_mode = load_network_sovereignty_profile(settings_dir).mode;
  }
  fs::path address_folder = argv[5];
  fs::create_directories(settings_dir);

  auto secret = config.load_or_create_device_secret_in(settings_dir);
  if (!secret) return 3;
  std::string own_id = secret->public_key().to_string();
  // Written whole or not at all: the test reads it as soon as the name exists.
  if (!base::write_file_atomic(settings_dir / "node_id", own_id)) return 3;
  if (argc > 6) {
    PeerStore store;
    std::vector<std::string> ids = {argv[6]};
    (void)store.merge_and_save_to(settings_dir / "peers.json", ids, own_id);
  }

  EngineServices services;
  services.settings_dir = settings_dir;
  services.env = Environment::from_map({{"VARMELLO_CONFIG_DIR", settings_dir.native()}});
  services.settle = std::chrono::milliseconds(50);
  services.online_wait = std::chrono::milliseconds(100);
  auto book = std::make_shared<test_support::FolderAddressBook>(address_folder);
  services.bind.bind = [own_profile](net::EndpointConfig endpoint_config) {
    endpoint_config.bind_addresses = {own_profile ? net::SocketAddress::ipv4({0, 0, 0, 0}, 0)
                                                  : net::SocketAddress::loopback_v4(0)};
    return net::Endpoint::bind(std::move(endpoint_config));
  };
  services.bind.relay_credentials = [settings_dir] {
    return load_relay_credentials_in(settings_dir);
  };
  services.bind.mdns =
      [book](
          const net::Endpoint&) -> asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> {
    co_return std::shared_ptr<net::Discovery>(book);
  };

  asio::io_context io(4);
  auto commands = std::make_shared<CommandQueue>();
  StatusWatch status;
  auto dashboard = DashboardHandle::create(config, status, commands, settings_dir);
  int exit_code = 0;
  asio::co_spawn(asio::make_strand(io), run_engine(config, commands, status, dashboard, services),
                 [&](std::exception_ptr, base::Result<void> result) {
                   if (!result) {
                     std::fprintf(stderr, "engine: %s\n", result.error().to_string().c_str());
                     exit_code = 1;
                   }
                   io.stop();
                 });
  // A line on standard input (or its end) stops the engine in order.
  std::thread stopper([commands] {
    std::getchar();
    commands->try_send(EngineCommand::shutdown);
  });
  stopper.detach();
  std::vector<std::thread> threads;
  for (int i = 1; i < 4; ++i) threads.emplace_back([&] { io.run(); });
  io.run();
  for (auto& thread : threads) thread.join();
  return exit_code;
}
