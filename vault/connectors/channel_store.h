#pragma once
// The connector channel store: the `connect_channels` table. The row keeps only the id of the
// channel's credential in the module-secret store, never the credential.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/connectors/connector_records.h"

namespace varmello::vault {

class VaultManager;

// The configuration to store, worked out from the one stored now. The store calls it while it
// holds the database in one transaction, between its read and its write of the row, so no
// other write of the channel can land in between and be undone; it must neither use the vault
// nor throw.
using ConnectConfigChange = std::function<std::string(std::string_view stored_config_json)>;

base::Result<std::optional<ConnectChannelDto>> get_connect_channel(VaultManager& vault,
                                                                   std::string_view id);
// Most recently updated first, then by name (byte order).
base::Result<std::vector<ConnectChannelDto>> list_connect_channels(VaultManager& vault);
// Creates (no or blank id: a new "conn_" id) or replaces the whole channel, keeping its creation
// time. The key is `vault_secret_key` when given (even empty), else the stored one. The status
// is worked out anew: "disabled", "configured" (a key or an endpoint) or "local_ready". Fails
// with "Channel name cannot be empty". `request.secret_value` is ignored here. The
// configuration is `request.config_json`, or, when `config` is given and the channel exists,
// what `config` makes of the stored one.
base::Result<ConnectChannelDto> upsert_connect_channel(
    VaultManager& vault, std::optional<std::string> id, const UpsertConnectChannelReq& request,
    std::optional<std::string> vault_secret_key = std::nullopt,
    const ConnectConfigChange& config = {});
// True when a channel row was deleted; the messages of that id are deleted either way. One
// transaction: a failure leaves the channel, its messages and its inbound keys as they were.
base::Result<bool> delete_connect_channel(VaultManager& vault, std::string_view id);
base::Result<bool> set_connect_channel_status(VaultManager& vault, std::string_view id,
                                              std::string_view status);
// Replaces the config with what `change` makes of the stored one and/or the status (each
// trimmed, when given) and moves the times; none when there is no such channel.
base::Result<std::optional<ConnectChannelDto>> update_connect_channel_runtime(
    VaultManager& vault, std::string_view id, const ConnectConfigChange& change,
    std::optional<std::string> status);

}  // namespace varmello::vault
