#pragma once
// The channel store: chat rooms and direct conversations in the `talk_channels` table of
// "catalog.db". An empty table gets the default room "chn_general" on the next list. Every
// operation takes the database lock and holds it to its end.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "vault/chat/chat_records.h"

namespace varmello::vault {

class VaultManager;

inline constexpr std::string_view kGeneralChannelId = "chn_general";

// "private" for any target type but "room" (or blank); else the given value when it is
// "public" or "private" (trimmed, any case); else "private" when the metadata says so; else
// "public".
std::string normalize_talk_visibility(std::optional<std::string_view> given,
                                      std::string_view target_type, const base::json::Value& meta);

base::Result<std::optional<TalkChannelDto>> get_talk_channel(VaultManager& vault,
                                                             std::string_view id);

// Every channel, most recently updated first.
base::Result<std::vector<TalkChannelDto>> list_talk_channels(VaultManager& vault);

// Fails with "Channel name cannot be empty".
base::Result<TalkChannelDto> create_talk_channel(VaultManager& vault, CreateTalkChannelReq request);

// Fails with "Talk channel {} not found". Every update refreshes the update time.
base::Result<TalkChannelDto> update_talk_channel(VaultManager& vault, std::string_view id,
                                                 UpdateTalkChannelReq request);

// Removes the channel with its messages in one transaction; true when a channel row went.
base::Result<bool> delete_talk_channel(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
