#pragma once
// The AI guard: before a prompt leaves for a model server, the egress guard judges the
// destination (the local-only network mode refuses public hosts), and a prompt bound for a host
// that is not local, private or on a VPN has its personal data and secrets replaced by
// reversible tokens kept under the session id, with an audit chain entry when anything was
// replaced. The answer is turned back with the same session's tokens.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "vault/vault_manager.h"

namespace varmello::auth {
class EgressGuard;
}

namespace varmello::agents {

inline constexpr std::string_view kAgentEgressService = "agent_ai_dispatch";

struct GuardedPrompt {
  std::string text;
  // The text went through redaction (the destination is public): rehydrate the answer.
  bool redacted = false;
};

enum class GuardStopKind { blocked, failed };
struct GuardStop {
  GuardStopKind kind = GuardStopKind::blocked;
  std::string message;
};

// Synchronous (database work): run it on the blocking pool. A null guard is the process's.
std::expected<GuardedPrompt, GuardStop> guard_ai_prompt(
    vault::VaultManager& vault, const std::shared_ptr<const auth::EgressGuard>& guard,
    std::string_view base_url, std::string_view session_id, std::string_view prompt);

}  // namespace varmello::agents
