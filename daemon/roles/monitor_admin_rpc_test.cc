// The answering side of a remote machine update, against the real vault and the real devices
// route: what a peer's update changes in this machine's own directory entry.

#include "daemon/roles/monitor_admin_rpc.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/machine_label.h"
#include "daemon/core/route_test_support.h"
#include "vault/devices/device_directory.h"
#include "vault/vault_manager.h"

namespace varmello::daemon::testing {
namespace {

using varmello::base::testing::TempDir;

std::optional<vault::DeviceDirectoryDto> entry_named(vault::VaultManager& vault,
                                                     const std::string& name) {
  auto devices = vault::list_devices(vault);
  EXPECT_TRUE(devices) << devices.error();
  if (!devices) return std::nullopt;
  for (auto& device : *devices) {
    if (device.device_name == name) return std::move(device);
  }
  return std::nullopt;
}

// A peer's update changes what it names on the entry as stored, also when it comes in the same
// millisecond as the user's last save of it, and keeps the rest.
TEST(MonitorAdminUpdateTest, AnUpdateChangesWhatItNamesWhateverTheStoredTimeStamp) {
  struct Case {
    const char* name;
    int later_ms;
  };
  for (const Case& c : {Case{"same millisecond as the save", 0}, Case{"a millisecond later", 1}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    base::ManualClock clock(1'700'000'000'000);
    auto vault = vault::VaultManager::open(dir.path() / "vault", {.clock = &clock});
    ASSERT_TRUE(vault) << vault.error();
    const std::string label = local_machine_label();
    ASSERT_TRUE(vault::update_device_details(*vault, {.device_name = label,
                                                      .custom_name = "Old",
                                                      .color = "#123456",
                                                      .notes = "kept",
                                                      .group_name = "Lab"}));
    clock.advance(std::chrono::milliseconds(c.later_ms));
    sync::MonitorAdminUpdateReq request{.custom_name = "Front desk", .owner_name = "Ops"};
    auto applied = apply_monitor_admin_update(*vault, dir.path(), label, "admin", "node-a", request);
    ASSERT_TRUE(applied) << applied.error();
    auto stored = entry_named(*vault, label);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->custom_name, "Front desk");
    EXPECT_EQ(stored->owner_name, "Ops");
    EXPECT_EQ(stored->group_name, "Lab");
    EXPECT_EQ(stored->notes, "kept");
    EXPECT_EQ(stored->color, "#123456");
    EXPECT_EQ(vault::list_devices(*vault).value().size(), 1u);
  }
}

// Peers rename this machine again and again while the user saves its notes: a rename changes
// only the name, so the notes the user saved last are the stored ones after every save; and a
// rename made after the saves holds.
TEST(MonitorAdminUpdateTest, PeersRenamesKeepTheUsersEditsMadeMeanwhile) {
  TempDir dir;
  RouteHarness api(dir.path());
  const std::string label = local_machine_label();
  const auto rename = [&](vault::VaultManager& vault, std::string name) {
    sync::MonitorAdminUpdateReq request{.custom_name = std::move(name)};
    return apply_monitor_admin_update(vault, dir.path(), label, "admin", "node-a", request);
  };
  constexpr int kRounds = 3000;
  constexpr int kPeers = 1;
  std::atomic<bool> editing = true;
  std::atomic<int> refused_renames = 0;
  std::vector<std::thread> peers;
  for (int k = 0; k < kPeers; ++k) {
    peers.emplace_back([&, k] {
      vault::VaultManager vault = api.state().vault.clone();
      for (int i = 0; editing; ++i) {
        if (!rename(vault, "peer-" + std::to_string(k) + "-" + std::to_string(i))) {
          ++refused_renames;
        }
      }
    });
  }
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string notes = "note " + std::to_string(round);
    auto saved =
        vault::update_device_details(api.state().vault, {.device_name = label, .notes = notes});
    EXPECT_TRUE(saved) << saved.error();
    auto stored = entry_named(api.state().vault, label);
    if (!stored || stored->notes != notes) ++lost;
  }
  editing = false;
  for (auto& peer : peers) peer.join();
  EXPECT_EQ(refused_renames.load(), 0);
  EXPECT_EQ(lost, 0) << "notes saved by the user undone by a peer's stale copy";

  ASSERT_TRUE(rename(api.state().vault, "Front desk"));
  auto stored = entry_named(api.state().vault, label);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->custom_name, "Front desk");
  EXPECT_EQ(stored->notes, "note " + std::to_string(kRounds - 1));
}

}  // namespace
}  // namespace varmello::daemon::testing
