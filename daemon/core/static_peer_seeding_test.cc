// The mesh peers entered by hand reach the started peer node of a real service from the list the
// mesh routes keep, "static_peers.json" in the application's configuration folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/eventually_test_support.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"
#include "net/node_id.h"
#include "sync/config/settings.h"
#include "sync/config/static_peers.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::daemon::testing {
namespace {

namespace fs = std::filesystem;

// Runs an in-process service whose configuration folder and sync settings folder are two different
// directories under one temporary root, so a test can tell which of them the seeding reads. SetUp
// redirects the environment and makes the sync settings; a test then saves its peer lists and
// calls start(). That order matters, because the list is read once per start. The node and its
// tables are reached through service_, so references to them end with TearDown.
class StaticPeerSeedingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "VARMELLO_CONFIG_DIR"}) {
      const char* value = std::getenv(name);
      // nullopt marks a variable that was not set, which TearDown must unset rather than restore
      // as an empty string.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    ::setenv("VARMELLO_CONFIG_DIR", sync_settings_dir().c_str(), 1);
    ASSERT_TRUE(sync::ensure_or_auto_init());
  }
  void TearDown() override {
    // The service stops while its folders and the redirected environment are still in place.
    service_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  fs::path config_dir() const { return dir_.path() / "service"; }
  fs::path sync_settings_dir() const { return dir_.path() / "sync"; }
  static sync::StaticVpnPeer peer(std::string label, std::string address) {
    // A freshly generated key gives an id that parses, since seeding skips a peer whose id does
    // not, and keeps two peers distinct.
    return sync::StaticVpnPeer{.node_id = net::SecretKey::generate().public_key().to_string(),
                               .addrs = {std::move(address)},
                               .label = std::move(label),
                               .is_hub = true,
                               .added_at_ms = 1};
  }
  void start() {
    const auto sync_on = [](DaemonConfig& config) {
      config.enable_sync = true;
      config.isolated = true;
    };
    service_.emplace(config_dir(), DaemonOptions{.loops = std::vector<BackgroundLoop>{}}, "token",
                     "127.0.0.1:0", sync_on);
    ASSERT_TRUE(service_->started()) << service_->start_error();
    // With an inert node seeding returns at once, and the test would fail only later, at the end
    // of its polling.
    ASSERT_TRUE(service_->state().remote_p2p->enabled());
  }

  base::testing::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<InProcessService> service_;
};

TEST_F(StaticPeerSeedingTest, PeersTheMeshRoutesSavedAreKnownToTheNodeAfterAStart) {
  const sync::StaticVpnPeer kept = peer("NAS", "10.0.0.5:48201");
  ASSERT_TRUE(sync::save_static_vpn_peers(config_dir(), {kept}));
  // A list in the sync settings folder is no list of the service's.
  const sync::StaticVpnPeer elsewhere = peer("Stray", "10.0.0.9:48201");
  // This is the folder VARMELLO_CONFIG_DIR names, so seeding from there would register Stray
  // instead of NAS.
  ASSERT_TRUE(sync::save_static_vpn_peers(sync_settings_dir(), {elsewhere}));
  start();
  sync::RemoteP2pNode& node = *service_->state().remote_p2p;

  // Seeding runs as a detached coroutine with no completion to wait on, so both the address book
  // and the peer table are polled.
  ASSERT_TRUE(base::testing::eventually([&] {
    return node.address_book().find(kept.node_id).has_value() &&
           node.lan_peer_table().find(kept.node_id).has_value();
  })) << "the saved peer was not registered";
  auto address = node.address_book().find(kept.node_id);
  ASSERT_TRUE(address.has_value());
  ASSERT_EQ(address->direct_addresses.size(), 1u);
  EXPECT_EQ(address->direct_addresses[0].to_string(), "10.0.0.5:48201");
  auto entry = node.lan_peer_table().find(kept.node_id);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->device_name, "NAS");
  EXPECT_EQ(entry->os, "mesh-hub");
  EXPECT_EQ(entry->transport, "vpn_static");
  // The seeding read one list, and the other is not it.
  EXPECT_FALSE(node.address_book().find(elsewhere.node_id).has_value());
  EXPECT_FALSE(node.lan_peer_table().find(elsewhere.node_id).has_value());
}

}  // namespace
}  // namespace varmello::daemon::testing
