#pragma once
// Turning a channel's conversation into a project (linked to the channel, with a task holding
// the files shared in it) or into a task. The whole conversion is one transaction: a failure
// leaves no project, folder link, task or channel link behind.

#include <string_view>

#include "base/result.h"
#include "vault/chat/chat_records.h"

namespace varmello::vault {

class VaultManager;

// Fails with "Talk channel {} not found" and the project and task store's refusals.
base::Result<ConvertTalkResultDto> convert_talk_channel(VaultManager& vault,
                                                        std::string_view channel_id,
                                                        ConvertTalkReq request);

}  // namespace varmello::vault
