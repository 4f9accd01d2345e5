#pragma once
// What the remote-access route units share: the target of a request (this machine or a peer),
// the call to a peer through the peer node, the sync folder that holds the node marker, and
// the handlers each unit defines for the route table.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/json_tree.h"
#include "base/json_value.h"
#include "base/result.h"
#include "daemon/http/response.h"
#include "daemon/remote/share_table.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::daemon {

struct AppState;
namespace http {
class Request;
}

// True when `peer` names this machine: absent, blank, "self_host", "local", "self" or the peer
// node's own id.
bool is_self_remote_target(const AppState& state, const std::optional<std::string>& peer);

// One call of `op` on `peer` through the peer node, under the share code when one is given.
boost::asio::awaitable<base::Result<sync::RpcCallResult>> call_remote_target(
    AppState& state, const std::string& peer, sync::RemoteRpcOp op,
    const std::optional<std::string>& code);

// The sync folder of the dashboard, where the node marker is published, if sync has one.
boost::asio::awaitable<std::optional<std::filesystem::path>> remote_sync_folder(AppState& state);

// The share sessions as the state holds them (JSON values under their codes) and back.
ShareTable load_share_table(const std::map<std::string, base::json::Value>& stored);
void store_share_table(std::map<std::string, base::json::Value>& stored, const ShareTable& table);

// The key a share code is stored under: its digits in canonical form, or the code as given.
std::string share_code_key(const std::string& code);

// The share codes: create, list the active ones, join, approve, end.
http::HandlerResult remote_share_code_create_handler(AppState& state, http::Request& request);
http::HandlerResult remote_share_code_active_handler(AppState& state, http::Request& request);
http::HandlerResult remote_share_code_join_handler(AppState& state, http::Request& request);
http::HandlerResult remote_share_code_approve_handler(AppState& state, http::Request& request);
http::HandlerResult remote_share_code_end_handler(AppState& state, http::Request& request);

// The screens: the display list, one frame, the wall of every display, input, clipboard push
// and the permission request.
http::HandlerResult remote_displays_handler(AppState& state, http::Request& request);
http::HandlerResult remote_screen_frame_handler(AppState& state, http::Request& request);
http::HandlerResult remote_screen_wall_handler(AppState& state, http::Request& request);
http::HandlerResult remote_screen_input_handler(AppState& state, http::Request& request);
http::HandlerResult remote_clipboard_push_handler(AppState& state, http::Request& request);
http::HandlerResult remote_request_permission_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
