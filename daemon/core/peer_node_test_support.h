#pragma once
// For tests that start the service's peer node in-process: a temporary home, the sync settings
// environment that points into it, and the node's settings (no LAN beacon, so the test stays
// on loopback). Derives from gtest's fixture, so it is for test programs only.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/sandbox_test_support.h"
#include "daemon/core/peer_node_start.h"
#include "sync/config/settings.h"

namespace varmello::daemon::testing {

class PeerNodeTest : public ::testing::Test {
 protected:
  sync::Environment env() const {
    return sync::Environment::from_map({{"VARMELLO_CONFIG_DIR", (dir_.path() / "sync").string()},
                                        {"VARMELLO_NETWORK_MODE", "local_only"},
                                        {"HOSTNAME", "desk-7"},
                                        {"HOME", dir_.path().string()}});
  }
  PeerNodeSettings settings(bool enable_sync) const {
    return {.enable_sync = enable_sync,
            .vault_dir = dir_.path() / "vault",
            .profile_fallback = dir_.path() / "config",
            .lan_discovery = false};
  }
  ::varmello::base::testing::TempDir dir_;
};

}  // namespace varmello::daemon::testing
