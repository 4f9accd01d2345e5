// The remote machine update between two real services on loopback: A's route writes its own
// directory and pushes to B's peer node, whose handler applies the change and audits it under
// A's name and proven node id; rules sent over the same operation land in B's "monitor_rules.json";
// a view-only peer and a role that may not edit are refused.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/machine_label.h"
#include "daemon/roles/monitor_admin_rpc.h"
#include "monitor/alert_rules.h"
#include "sync/config/settings.h"
#include "sync/remote/node_test_support.h"
#include "sync/remote/remote_p2p_node.h"
#include "vault/audit_chain.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon::testing {
namespace {

using json = nlohmann::json;
using varmello::base::testing::TempDir;

constexpr std::string_view kViewCode = "123456789012";

class RemoteUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "VARMELLO_CONFIG_DIR", "HOSTNAME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    ::setenv("VARMELLO_CONFIG_DIR", (dir_.path() / "sync").c_str(), 1);
    ::setenv("HOSTNAME", "roles-desk", 1);
    // One sync settings file for both services of the process: the same sync key, so each
    // proves itself to the other and holds the control right.
    ASSERT_TRUE(sync::ensure_or_auto_init());
    const auto sync_on = [](DaemonConfig& config) {
      config.enable_sync = true;
      config.isolated = true;
    };
    a_.emplace(dir_.path() / "a", DaemonOptions{}, "token-a", "127.0.0.1:0", sync_on);
    b_.emplace(dir_.path() / "b", DaemonOptions{}, "token-b", "127.0.0.1:0", sync_on);
    ASSERT_TRUE(a_->started()) << a_->start_error();
    ASSERT_TRUE(b_->started()) << b_->start_error();
    ASSERT_TRUE(node(*a_).enabled());
    ASSERT_TRUE(node(*b_).enabled());
    node(*a_).address_book().upsert(*node(*b_).endpoint_addr(), sync::AddressTrust::configured);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  static sync::RemoteP2pNode& node(InProcessService& service) {
    return *service.state().remote_p2p;
  }
  HttpReply update_b(const json& body) {
    return http_request(
        a_->port(), "POST", "/api/monitor/peers/" + node(*b_).node_id() + "/remote-update",
        {{"x-varmello-token", a_->token()}, {"content-type", "application/json"}}, body.dump());
  }
  std::optional<vault::DeviceDirectoryDto> own_entry_of_b() {
    auto devices = vault::list_devices(b_->state().vault);
    EXPECT_TRUE(devices) << devices.error();
    for (auto& device : devices.value_or(std::vector<vault::DeviceDirectoryDto>{})) {
      if (device.device_name == local_machine_label()) return device;
    }
    return std::nullopt;
  }
  std::vector<vault::AuditChainEntryDto> applied_on_b() {
    auto entries = vault::list_audit_chain_filtered(b_->state().vault, 50,
                                                    "remote_machine_admin_applied", std::nullopt);
    EXPECT_TRUE(entries) << entries.error();
    return entries.value_or(std::vector<vault::AuditChainEntryDto>{});
  }

  // A third node, admitted by a view-only share code of B, asks B for a change.
  static boost::asio::awaitable<std::string> call_b_as_viewer(sync::RemoteP2pNode& b) {
    co_await b.register_share_grant(std::string(kViewCode), false,
                                    vault::VaultManager::current_unix_ms() + 600'000);
    co_await b.update_share_grant(std::string(kViewCode), true, false);
    auto viewer = co_await sync::testing::start_peer("viewer");
    if (!viewer) co_return viewer.error().to_string();
    // The viewer's endpoint is bound to loopback: it dials B's port there.
    net::EndpointAddress address = *b.endpoint_addr();
    if (address.direct_addresses.empty()) co_return std::string("B has no direct address");
    address.direct_addresses = {
        net::SocketAddress::loopback_v4(address.direct_addresses.front().port())};
    viewer->node->address_book().upsert(address, sync::AddressTrust::configured);
    sync::MonitorAdminUpdateReq request{.custom_name = "Hijacked"};
    sync::CallOptions options{.share_code = std::string(kViewCode)};
    sync::RemoteRpcOp op = sync::rpc_op::MonitorAdminUpdate{.req = request};
    auto answer = co_await viewer->node->call_peer(b.node_id(), std::move(op), options);
    co_await sync::testing::stop_peer(*viewer);
    co_return answer ? std::string("accepted") : answer.error().to_string();
  }

  TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<InProcessService> a_;
  std::optional<InProcessService> b_;
};

TEST_F(RemoteUpdateTest, UpdateFromAChangesBsEntryAndRulesAndBAuditsTheCaller) {
  auto reply = update_b({{"is_lan", true},
                         {"custom_name", "Front desk"},
                         {"group_name", "Office"},
                         {"owner_name", "Anna"},
                         {"notes", "kept on A"}});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const json answer = json::parse(reply.body);
  EXPECT_EQ(answer["delivered_p2p"], true) << answer["note"];
  EXPECT_EQ(answer["note"], "");
  EXPECT_EQ(answer["device"]["peer_id"], node(*b_).node_id());
  EXPECT_EQ(answer["device"]["notes"], "kept on A");

  auto entry = own_entry_of_b();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->custom_name, "Front desk");
  EXPECT_EQ(entry->group_name, "Office");
  EXPECT_EQ(entry->owner_name, "Anna");
  EXPECT_EQ(entry->notes, "") << "only the three names travel";
  auto applied = applied_on_b();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].actor, "roles-desk@" + local_machine_label());
  EXPECT_NE(applied[0].detail_json.find("\"has_rules\":false"), std::string::npos);
  const std::string proven_a = "\"caller_node_id\":\"" + node(*a_).node_id() + "\"";
  EXPECT_NE(applied[0].detail_json.find(proven_a), std::string::npos) << applied[0].detail_json;

  // A's own audit names how it went.
  auto on_a = vault::list_audit_chain_filtered(a_->state().vault, 10, "remote_machine_admin_update",
                                               std::nullopt);
  ASSERT_TRUE(on_a);
  ASSERT_EQ(on_a->size(), 1u);
  EXPECT_NE(on_a->front().detail_json.find("\"delivered_p2p\":true"), std::string::npos);

  // Rules over the same operation, under another caller name.
  const std::string rules = R"({"cpu_used_pct_max":90,"watched_apps":["nginx"]})";
  sync::MonitorAdminUpdateReq request{.rules_json = rules};
  sync::CallOptions options{.viewer_name = "admin-alpha"};
  auto sent = a_->run(node(*a_).call_peer(
      node(*b_).node_id(), sync::rpc_op::MonitorAdminUpdate{.req = request}, options));
  ASSERT_TRUE(sent) << sent.error();
  auto saved = monitor::read_monitor_rules(dir_.path() / "b");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->value.cpu_used_pct_max, 90.0);
  EXPECT_EQ(saved->value.watched_apps, std::vector<std::string>{"nginx"});
  applied = applied_on_b();
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[0].actor, "admin-alpha@" + local_machine_label());
  // The name is the caller's own word; the entry still names the machine that sent it.
  EXPECT_NE(applied[0].detail_json.find(proven_a), std::string::npos) << applied[0].detail_json;
  EXPECT_EQ(own_entry_of_b()->custom_name, "Front desk");
}

// Rules that do not read as the monitor's rule record never reach "monitor_rules.json": the
// stored rules stay readable and unchanged, and the rest of the request is still applied.
TEST_F(RemoteUpdateTest, RulesThatAreNotARuleRecordLeaveTheStoredRules) {
  const auto config_dir = dir_.path() / "b";
  monitor::MonitorAlertRuleConfig stored;
  stored.cpu_used_pct_max = 70.0;
  ASSERT_TRUE(monitor::save_monitor_rules(config_dir, stored));
  for (const std::string text : {R"({"cpu_used_pct_max":"high"})", R"({"watched_apps":null})",
                                 R"(["cpu_used_pct_max"])", "not json"}) {
    SCOPED_TRACE(text);
    auto answer = b_->run(handle_monitor_admin_update(
        b_->state().vault.clone(), config_dir, {.custom_name = "Renamed", .rules_json = text},
        "admin-alpha", true, "node-of-admin"));
    ASSERT_TRUE(answer) << answer.error();
    auto read = monitor::read_monitor_rules(config_dir);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->value, stored);
    ASSERT_TRUE(own_entry_of_b());
    EXPECT_EQ(own_entry_of_b()->custom_name, "Renamed");
  }
  auto applied = applied_on_b();
  ASSERT_EQ(applied.size(), 4u);
  EXPECT_NE(applied[0].detail_json.find("\"has_rules\":true"), std::string::npos);
}

TEST_F(RemoteUpdateTest, RoleThatMayNotEditIsRefusedBeforeAnything) {
  auto reply = update_b({{"is_lan", true}, {"role_id", "role_employee_std"}, {"custom_name", "X"}});
  EXPECT_EQ(reply.status, 403u) << reply.body;
  EXPECT_EQ(json::parse(reply.body)["error"],
            "A(z) 'remote_admin_write' művelet nincs engedélyezve a(z) 'Munkavállaló (Alap "
            "munkatér)' szerepkörben.");
  auto lan_only = update_b({{"is_lan", false}, {"role_id", "role_ai_agent"}});
  EXPECT_EQ(lan_only.status, 403u);
  EXPECT_TRUE(vault::list_devices(a_->state().vault).value().empty());
  EXPECT_FALSE(own_entry_of_b());
}

TEST_F(RemoteUpdateTest, ViewOnlyPeerIsRefusedByTheReceivingSide) {
  auto refused = b_->run(call_b_as_viewer(node(*b_)));
  EXPECT_EQ(refused, sync::kViewOnlyText);
  EXPECT_FALSE(own_entry_of_b());
  EXPECT_TRUE(applied_on_b().empty());

  // The handler refuses by itself too, whatever reaches it.
  auto direct = b_->run(handle_monitor_admin_update(b_->state().vault.clone(), dir_.path() / "b",
                                                    {.custom_name = "Hijacked"}, "viewer", false,
                                                    "node-of-viewer"));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), kControlRequiredText);
  EXPECT_FALSE(own_entry_of_b());
}

}  // namespace
}  // namespace varmello::daemon::testing
