#pragma once
// The chat channel agent work is posted to: the channel tied to the project, else a new one
// made for it ("🤖 <project name> · Agentok"); without a project, the most recently active
// channel. Synchronous: called inside blocking-pool jobs. Calls for one project id run one at
// a time, so two concurrent callers get the same new channel. Only channels `visible` accepts
// are chosen (empty: every channel), so a private room hidden from this machine's user never
// receives agent work; a project whose only room is hidden gets a room of its own.

#include <string>
#include <string_view>

#include "agents/agent_work.h"
#include "base/result.h"
#include "vault/vault_manager.h"

namespace varmello::agents {

base::Result<std::string> ensure_project_talk_channel(vault::VaultManager& vault,
                                                      std::string_view project_id,
                                                      const ChannelVisible& visible = {});

}  // namespace varmello::agents
