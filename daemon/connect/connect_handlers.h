#pragma once
// The handlers of the messaging connectors: channels (with their credential in the module-secret
// store) and channel messages (drafts, sends through the dispatcher, edits, soft deletes).

#include <optional>
#include <string>

#include "daemon/http/router.h"
#include "vault/connectors/connector_records.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

struct AppState;

http::HandlerResult connect_channels_list_handler(AppState& state, http::Request& request);
http::HandlerResult connect_channels_create_handler(AppState& state, http::Request& request);
http::HandlerResult connect_channels_update_handler(AppState& state, http::Request& request);
http::HandlerResult connect_channels_delete_handler(AppState& state, http::Request& request);
http::HandlerResult connect_messages_list_handler(AppState& state, http::Request& request);
http::HandlerResult connect_messages_create_handler(AppState& state, http::Request& request);
http::HandlerResult connect_messages_update_handler(AppState& state, http::Request& request);
http::HandlerResult connect_messages_delete_handler(AppState& state, http::Request& request);
http::HandlerResult connect_channel_sync_handler(AppState& state, http::Request& request);
http::HandlerResult connect_channel_test_handler(AppState& state, http::Request& request);
http::HandlerResult connect_telegram_probe_handler(AppState& state, http::Request& request);

// The channel of `id`; none when there is none or it cannot be read.
boost::asio::awaitable<std::optional<vault::ConnectChannelDto>> read_connect_channel(
    AppState& state, std::string id);

// None when the acting role may do `action` ("channel_read", "channel_draft", ...), else the
// answer that refuses it (403 with the evaluation's reason, 500 when it failed). No role id, or
// a blank one, asks nothing.
std::optional<http::Response> check_role_channel_action(vault::VaultManager& vault,
                                                        const std::optional<std::string>& role_id,
                                                        const std::string& action);

}  // namespace varmello::daemon
