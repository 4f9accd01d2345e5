#include "daemon/roles/monitor_admin_rpc.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "base/blocking.h"
#include "base/json.h"
#include "base/json_value.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/machine_label.h"
#include "monitor/alert_rules.h"
#include "sync/remote/remote_p2p_node.h"
#include "vault/audit_chain.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The rules when the text reads as the monitor's rule record (saved by the monitor's own
// writer, so the file always reads back); any other text is ignored (nothing saved, no error).
base::Result<void> save_rules(const std::filesystem::path& config_dir, const std::string& text) {
  auto rules = base::json::from_json<monitor::MonitorAlertRuleConfig>(text);
  if (!rules) return base::ok();
  return monitor::save_monitor_rules(config_dir, *rules);
}

// Changed as stored, under the directory's lock from the read to the write: a save the user
// made meanwhile keeps its details, and the names sent hold whatever the stored time stamp.
void update_own_entry(vault::VaultManager& vault, const std::string& label,
                      const sync::MonitorAdminUpdateReq& request) {
  (void)vault::change_device_entry(vault, label, [&](vault::DeviceDirectoryDto& entry) {
    if (request.custom_name) entry.custom_name = *request.custom_name;
    if (request.group_name) entry.group_name = *request.group_name;
    if (request.owner_name) entry.owner_name = *request.owner_name;
  });
}

}  // namespace

base::Result<std::string> apply_monitor_admin_update(vault::VaultManager& vault,
                                                     const std::filesystem::path& config_dir,
                                                     const std::string& machine_label,
                                                     const std::string& caller,
                                                     const std::string& caller_node_id,
                                                     const sync::MonitorAdminUpdateReq& request) {
  if (request.rules_json) TRY(save_rules(config_dir, *request.rules_json));
  if (request.custom_name || request.group_name || request.owner_name) {
    update_own_entry(vault, machine_label, request);
  }
  // The caller's name is what the calling peer says of itself; its node id is what the
  // connection proved, so the entry always tells which machine made the change.
  const nlohmann::json details = {{"caller_node_id", caller_node_id},
                                  {"custom_name", optional_text(request.custom_name)},
                                  {"group_name", optional_text(request.group_name)},
                                  {"has_rules", request.rules_json.has_value()},
                                  {"owner_name", optional_text(request.owner_name)},
                                  {"via", kAppliedVia}};
  base::json::Value detail;
  (void)base::json::Value::parse(details.dump(), detail);
  (void)vault::append_audit_chain_entry(vault, caller + "@" + machine_label,
                                        "remote_machine_admin_applied", machine_label, detail);
  return nlohmann::json{{"host", machine_label}, {"ok", true}}.dump();
}

boost::asio::awaitable<base::Result<std::string>> handle_monitor_admin_update(
    vault::VaultManager vault, std::filesystem::path config_dir,
    sync::MonitorAdminUpdateReq request, std::string caller, bool allow_control,
    std::string caller_node_id) {
  if (!allow_control) co_return base::Error::permission(std::string(kControlRequiredText));
  auto task = [vault = std::move(vault), config_dir = std::move(config_dir),
               label = local_machine_label(), caller = std::move(caller),
               caller_node_id = std::move(caller_node_id), request = std::move(request)]() mutable {
    return apply_monitor_admin_update(vault, config_dir, label, caller, caller_node_id, request);
  };
  auto outcome = co_await blocking_task(std::move(task));
  if (!outcome) co_return base::Error::internal(outcome.error());
  co_return std::move(*outcome);
}

boost::asio::awaitable<void> install_monitor_admin_rpc_handler(
    std::shared_ptr<sync::RemoteP2pNode> node, vault::VaultManager vault,
    std::filesystem::path config_dir) {
  sync::MonitorAdminHandler handler = [vault = std::move(vault),
                                       config_dir = std::move(config_dir)](
                                          sync::MonitorAdminUpdateReq request, std::string caller,
                                          bool allow_control, std::string caller_node_id) {
    // Not a coroutine itself: the arguments move into the handler's frame at once.
    return handle_monitor_admin_update(vault.clone(), config_dir, std::move(request),
                                       std::move(caller), allow_control, std::move(caller_node_id));
  };
  co_await node->set_monitor_admin_handler(std::move(handler));
}

}  // namespace varmello::daemon
