#pragma once
// The connector message store: the `connect_messages` table. Deleting is a soft delete (status
// "deleted"), which hides a message from its channel's list; rows go only with their channel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/connectors/connector_records.h"

namespace varmello::vault {

class VaultManager;

base::Result<std::optional<ConnectMessageDto>> get_connect_message(VaultManager& vault,
                                                                   std::string_view id);
// The channel's messages that are not deleted, newest first; a negative limit means no limit.
base::Result<std::vector<ConnectMessageDto>> list_connect_messages(VaultManager& vault,
                                                                   std::string_view channel_id,
                                                                   std::int64_t limit);
// Normalises status ("sent", "draft", "failed", "edited", "received"), direction and defaults,
// and marks the channel active.
base::Result<ConnectMessageDto> create_connect_message(VaultManager& vault,
                                                       std::string_view channel_id,
                                                       const CreateConnectMessageReq& request);
// Absent fields keep their value; the status becomes the one given (not blank) or "edited".
base::Result<std::optional<ConnectMessageDto>> update_connect_message(
    VaultManager& vault, std::string_view id, const UpdateConnectMessageReq& request);
base::Result<bool> soft_delete_connect_message(VaultManager& vault, std::string_view id);
// Whether a message of the channel (deleted ones included) holds `token` in its metadata text.
base::Result<bool> has_connect_message_metadata_token(VaultManager& vault,
                                                      std::string_view channel_id,
                                                      std::string_view token);
// Moves the message from status `from` to `to` in one statement: true only for the caller whose
// statement found `from`, so two concurrent sends of one draft cannot both go out.
base::Result<bool> transition_connect_message_status(VaultManager& vault, std::string_view id,
                                                     std::string_view from, std::string_view to);
// Records an item pulled from a provider at most once: the key (for example a Telegram update
// id) is unique per channel in `connect_inbound_keys`, inserted in the same transaction as the
// message. None when the key was already imported.
base::Result<std::optional<ConnectMessageDto>> import_connect_message_once(
    VaultManager& vault, std::string_view channel_id, std::string_view inbound_key,
    const CreateConnectMessageReq& request);

}  // namespace varmello::vault
