// The service started with the sync switch on: its handle names the started peer node, and the
// node knows the mesh peers the user saved by hand (the mesh routes' list in the configuration
// folder) from the start of the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/eventually_test_support.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"
#include "net/node_id.h"
#include "sync/config/static_peers.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using base::testing::eventually;

// HOME pointed into the test's folder, so that the sync settings the started service reads and
// writes are the test's own; restored afterwards.
class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& home) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(PeerNodeService, HandleNamesTheNodeAndHandAddedPeersAreKnownFromTheStart) {
  base::testing::TempDir dir;
  ScopedHome home(dir.path() / "home");
  const fs::path config_dir = dir.path() / "config";
  const std::string hub_id = net::SecretKey::generate().public_key().to_string();
  const std::string bare_id = net::SecretKey::generate().public_key().to_string();
  const std::vector<sync::StaticVpnPeer> saved = {
      {.node_id = hub_id,
       .addrs = {"10.8.0.2:4100", "not an address", "[fd00::2]:4101"},
       .label = "office hub",
       .is_hub = true,
       .added_at_ms = 1},
      {.node_id = bare_id, .addrs = {}, .label = "", .is_hub = false, .added_at_ms = 2},
  };
  ASSERT_TRUE(sync::save_static_vpn_peers(config_dir, saved));

  testing::InProcessService service(
      config_dir, DaemonOptions{.loops = std::vector<BackgroundLoop>{}}, "test-token",
      "127.0.0.1:0", [](DaemonConfig& config) { config.enable_sync = true; });
  ASSERT_TRUE(service.started()) << service.start_error();
  const auto node = service.state().remote_p2p;
  ASSERT_TRUE(node->enabled());
  EXPECT_EQ(service.handle().node_id, node->node_id());
  EXPECT_TRUE(net::NodeId::parse(service.handle().node_id).has_value());

  ASSERT_TRUE(eventually([&] {
    return node->lan_peer_table().find(hub_id).has_value() &&
           node->lan_peer_table().find(bare_id).has_value();
  }));
  const auto hub = node->lan_peer_table().find(hub_id);
  EXPECT_EQ(hub->os, "mesh-hub");
  EXPECT_EQ(hub->transport, "vpn_static");
  EXPECT_EQ(hub->device_name, "office hub");
  const auto dial = node->address_book().find(hub_id);
  ASSERT_TRUE(dial.has_value());
  EXPECT_EQ(dial->direct_addresses.size(), 2u);
  // A peer without an address is known, but there is nothing to dial.
  EXPECT_FALSE(node->address_book().find(bare_id).has_value());
}

}  // namespace
}  // namespace varmello::daemon
