// The acting identity from the login state and the sync dashboard, and the scan progress map's
// pruning.

#include "daemon/drives/drive_identity.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/drives/drive_scan.h"

namespace varmello::daemon {
namespace {

sync::SyncDashboardDto dashboard_named(std::string name) {
  sync::SyncDashboardDto dashboard;
  dashboard.device_name = std::move(name);
  dashboard.sync_dir = "/sync";
  return dashboard;
}

TEST(DriveIdentityTest, DeviceNameFromTheDashboardUnlessBlankOrThePlaceholder) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {{"  Laptop  ", "Laptop"},
                                                                      {"VARMELLO-node", "fallback"},
                                                                      {"   ", "fallback"},
                                                                      {"", "fallback"},
                                                                      {std::nullopt, "fallback"}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name.value_or("<no dashboard>"));
    std::optional<sync::SyncDashboardDto> dashboard;
    if (name) dashboard = dashboard_named(*name);
    auto identity = make_drive_identity({}, std::nullopt, dashboard, [] { return "fallback"; });
    EXPECT_EQ(identity.device_name, expected);
    EXPECT_EQ(identity.sync_dir, name ? "/sync" : "");
  }
}

TEST(DriveIdentityTest, AccountSubjectAndLabel) {
  vault::QuendrialAuthConfig linked;
  linked.subject_id = "cfg-sub";
  linked.account_email = "cfg@x";
  const auto user = [](std::string sub, std::optional<std::string> email,
                       std::optional<std::string> name) {
    auth::QuendrialUserProfile profile;
    profile.sub = std::move(sub);
    profile.email = std::move(email);
    profile.name = std::move(name);
    return std::optional<auth::QuendrialUserProfile>(profile);
  };
  const struct {
    vault::QuendrialAuthConfig config;
    std::optional<auth::QuendrialUserProfile> user;
    std::string sub, label;
  } cases[] = {
      {{}, std::nullopt, "local", "local"},
      {linked, std::nullopt, "cfg-sub", "cfg@x"},
      {linked, user("u", "u@x", "Name"), "u", "u@x"},
      {linked, user("u", std::nullopt, "Name"), "u", "Name"},
      {linked, user("u", std::nullopt, std::nullopt), "u", "cfg@x"},
      {{}, user("u", std::nullopt, std::nullopt), "u", "u"},
      {linked, user("u", "", "Name"), "u", ""},
      {linked, user("", std::nullopt, std::nullopt), "cfg-sub", "cfg@x"},
      {{}, user("", std::nullopt, std::nullopt), "local", "local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sub + "/" + c.label);
    auto identity = make_drive_identity(c.config, c.user, std::nullopt, [] { return "m"; });
    EXPECT_EQ(identity.user_sub, c.sub);
    EXPECT_EQ(identity.user_label, c.label);
  }
}

TEST(DriveIdentityTest, OnlinePeersCollapseAndOfflineOnesAreLeftOut) {
  auto dashboard = dashboard_named("me");
  for (const auto& [name, online] : std::initializer_list<std::pair<const char*, bool>>{
           {"beta", true}, {"beta", true}, {"gamma", false}, {"delta", true}}) {
    sync::SyncPeerDto peer;
    peer.device_name = name;
    peer.online = online;
    dashboard.peers.push_back(peer);
  }
  auto identity = make_drive_identity({}, std::nullopt, dashboard, [] { return "m"; });
  EXPECT_EQ(identity.online_peer_devices, (std::set<std::string>{"beta", "delta"}));
}

vault::DriveScanProgressDto progress(int n, std::string status) {
  vault::DriveScanProgressDto record;
  record.scan_id = "scan-" + std::to_string(100 + n);
  record.started_at_ms = static_cast<std::uint64_t>(1000 + n);
  record.status = std::move(status);
  return record;
}

TEST(DriveScanProgressTest, AMapPastSixteenShrinksToTheTwelveNewestFinishedScans) {
  auto scans = std::make_shared<DriveScanMap>();
  auto report = drive_scan_progress_callback(scans);
  for (int n = 0; n < 17; ++n) report(progress(n, "completed"));
  std::lock_guard lock(scans->mutex);
  ASSERT_EQ(scans->value.size(), 12u);
  EXPECT_EQ(scans->value.begin()->first, "scan-105");  // the five oldest went
}

TEST(DriveScanProgressTest, RunningScansAreNeverPruned) {
  auto scans = std::make_shared<DriveScanMap>();
  auto report = drive_scan_progress_callback(scans);
  for (int n = 0; n < 17; ++n) report(progress(n, "running"));
  {
    std::lock_guard lock(scans->mutex);
    EXPECT_EQ(scans->value.size(), 17u);
  }
  // A later report of the same scan replaces its entry; only finished entries are pruned,
  // however new, while the running ones fill the map.
  report(progress(3, "failed"));
  {
    std::lock_guard lock(scans->mutex);
    EXPECT_EQ(scans->value.size(), 16u);
    EXPECT_FALSE(scans->value.contains("scan-103"));
  }
  report(progress(20, "completed"));
  std::lock_guard lock(scans->mutex);
  EXPECT_EQ(scans->value.size(), 16u);
  EXPECT_FALSE(scans->value.contains("scan-120"));
}

}  // namespace
}  // namespace varmello::daemon
