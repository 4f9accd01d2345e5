#pragma once
// The answering side of a remote machine update: a peer's "monitor_admin_update" applied to this
// machine (its monitor alert rules and its own directory entry), audited under the caller's
// name together with the node id its connection proved, since the name is only the caller's
// word. The control right is checked here, on the receiving side, whatever the sender claims.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "sync/remote/rpc_records.h"
#include "vault/vault_manager.h"

namespace varmello::sync {
class RemoteP2pNode;
}

namespace varmello::daemon {

inline constexpr std::string_view kMonitorRulesFileName = "monitor_rules.json";
inline constexpr std::string_view kControlRequiredText =
    "A távoli gépkezeléshez irányítási engedély (Gantrell full_remote / full_lan_only) szükséges.";
// The channel the history shows for updates that came over the peer-to-peer transport.
inline constexpr std::string_view kAppliedVia = "lan_p2p";

// The request applied on the blocking pool: rules saved (an unreadable rules text ignored, a
// failed save the error), the own entry (device name equal to `machine_label` ignoring ASCII
// case) renamed, regrouped or re-owned, an audit entry with actor "<caller>@<label>" whose
// details also carry `caller_node_id`. Returns the answer text {"host":label,"ok":true}.
base::Result<std::string> apply_monitor_admin_update(vault::VaultManager& vault,
                                                     const std::filesystem::path& config_dir,
                                                     const std::string& machine_label,
                                                     const std::string& caller,
                                                     const std::string& caller_node_id,
                                                     const sync::MonitorAdminUpdateReq& request);

// The handler for the node's slot: refuses a caller without the control right, else applies.
boost::asio::awaitable<base::Result<std::string>> handle_monitor_admin_update(
    vault::VaultManager vault, std::filesystem::path config_dir,
    sync::MonitorAdminUpdateReq request, std::string caller, bool allow_control,
    std::string caller_node_id);

boost::asio::awaitable<void> install_monitor_admin_rpc_handler(
    std::shared_ptr<sync::RemoteP2pNode> node, vault::VaultManager vault,
    std::filesystem::path config_dir);

}  // namespace varmello::daemon
