#pragma once
// What agent work needs of the service around it, handed in by the caller: the vault, the
// egress guard, the sender stamp of this machine's chat messages and where stored messages go
// on to other machines. The service builds it from its state (daemon/agents/agent_context.h);
// tests build it by hand.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "vault/chat/chat_records.h"
#include "vault/vault_manager.h"

namespace varmello::auth {
class EgressGuard;
}

namespace varmello::agents {

using ChannelVisible = std::function<bool(const vault::TalkChannelDto&)>;

struct AgentWorkContext {
  vault::VaultManager vault;
  // Null: the process's guard.
  std::shared_ptr<const auth::EgressGuard> egress_guard;
  // Completes a message's sender fields from this machine's chat identity; may be empty.
  std::function<void(vault::CreateTalkMessageReq&)> stamp_message;
  // Receives the stored messages, in order, once the work is done; must not block (the service
  // hands them to a detached task). May be empty.
  std::function<void(std::vector<vault::TalkMessageDto>)> publish_messages;
  // Whether this machine's user sees a chat channel (a private room of other people's is
  // hidden): agent work is posted only into channels it sees. Empty: every channel.
  ChannelVisible channel_visible;
  std::chrono::milliseconds model_timeout{30'000};
};

}  // namespace varmello::agents
