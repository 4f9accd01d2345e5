#pragma once
// The message store: chat messages in the `talk_messages` table of "catalog.db", each with its
// attachment entries. Posting a message moves its channel to the top of the channel list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "vault/chat/chat_records.h"

namespace varmello::vault {

class VaultManager;

inline constexpr std::size_t kChannelMessageLimit = 400;

// Fails with "Message body and attachment cannot both be empty" and "Talk channel {} not
// found". The message and the channel's new time are written in one transaction.
base::Result<TalkMessageDto> add_talk_message(VaultManager& vault, std::string_view channel_id,
                                              CreateTalkMessageReq request);

// The channel's oldest 400 messages, oldest first.
base::Result<std::vector<TalkMessageDto>> list_talk_messages(VaultManager& vault,
                                                             std::string_view channel_id);

// The channel's newest `limit` messages, oldest first.
base::Result<std::vector<TalkMessageDto>> list_latest_talk_messages(VaultManager& vault,
                                                                    std::string_view channel_id,
                                                                    std::size_t limit);

// One page of the channel counted back from its newest message: `limit` messages after the
// newest `offset`, oldest first, with the number of messages in the channel.
struct TalkMessagesSlice {
  std::vector<TalkMessageDto> messages;
  std::uint64_t total = 0;
};
base::Result<TalkMessagesSlice> list_talk_messages_slice(VaultManager& vault,
                                                         std::string_view channel_id,
                                                         std::uint64_t offset, std::uint64_t limit);

// Messages of every channel created at or after `since_ms`, oldest first; a limit of 0 is 1.
base::Result<std::vector<TalkMessageDto>> list_talk_messages_since(VaultManager& vault,
                                                                   std::int64_t since_ms,
                                                                   std::size_t limit);

// The newest message carrying an attachment with exactly this id, with that entry.
base::Result<std::optional<std::pair<TalkMessageDto, TalkAttachmentDto>>>
find_talk_attachment_by_id(VaultManager& vault, std::string_view attachment_id);

// An unknown id changes nothing and is no error.
base::Result<void> update_talk_message_delivery(VaultManager& vault, std::string_view message_id,
                                                std::string_view status,
                                                const std::vector<std::string>& peers);

}  // namespace varmello::vault
