#pragma once
// Direct conversations: one channel per pair of sides, under an id that follows from the two
// sides alone, so every machine that opens the conversation arrives at the same channel.

#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "vault/chat/chat_records.h"

namespace varmello::vault {

class VaultManager;

// "chn_dm_usr_" / "chn_dm_dev_" / "chn_dm_agt_" and the first 16 hex digits of the BLAKE3
// digest of the kind and the normalised (trimmed, lower-cased) keys; person and device keys are
// put in order first, an agent conversation hashes its target alone.
std::string compute_direct_channel_id(std::string_view kind, std::string_view local_key,
                                      std::string_view target_key);

struct DirectChannelSpec {
  std::string kind;
  std::string local_key;
  std::string target_key;
  std::string name;
  std::string topic;
  std::string target_label;
  base::json::Value target_meta;
  std::vector<std::string> participants;
  std::string created_by_device;
  std::string created_by_sub;
};

// The stored channel of the conversation, created on first use; an existing channel is returned
// as stored, the other fields unused.
base::Result<TalkChannelDto> ensure_direct_talk_channel(VaultManager& vault,
                                                        DirectChannelSpec spec);

}  // namespace varmello::vault
