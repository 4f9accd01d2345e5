#pragma once
// The MCP agent tokens: the secret an outside agent client presents to the service's MCP
// endpoint, and only there, one per agent, named by the agent id its calls act as. Only the
// token's SHA-256 is stored, with its first characters to recognise it by in a list; the token
// itself is known once, when it is issued. Issuing a token for an agent revokes the agent's
// earlier one, so a lost or leaked token is ended by issuing anew or by revoking it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {

class VaultManager;

// Every agent token begins so; the rest is 48 random hexadecimal digits.
inline constexpr std::string_view kMcpAgentTokenPrefix = "qmcp_";
// How much of a token its listing shows: the prefix and six digits.
inline constexpr std::size_t kMcpAgentTokenShownLength = kMcpAgentTokenPrefix.size() + 6;
// The longest agent id a token may name.
inline constexpr std::size_t kMaxMcpAgentIdBytes = 128;

// A token as it is listed: never the token nor its hash.
struct McpAgentTokenDto {
  std::string id;  // "mat_" and 32 hexadecimal digits
  std::string agent_id;
  std::string token_prefix;
  std::uint64_t created_at_ms = 0;
  std::optional<std::uint64_t> last_used_at_ms;
  friend bool operator==(const McpAgentTokenDto&, const McpAgentTokenDto&) = default;
};
VARMELLO_RECORD(McpAgentTokenDto, JREQ(id), JREQ(agent_id), JREQ(token_prefix), JREQ(created_at_ms),
                JDEF(last_used_at_ms));

struct IssuedMcpAgentToken {
  McpAgentTokenDto record;
  std::string token;         // the secret itself, to be handed to the agent's client now
  std::size_t replaced = 0;  // the agent's earlier tokens this one revoked
};

// Whether `agent_id` may name a token: not blank, no blank at either end, at most
// kMaxMcpAgentIdBytes of valid UTF-8 without control characters.
bool is_valid_mcp_agent_id(std::string_view agent_id);

// A new token for `agent_id`, replacing the agent's earlier tokens in one transaction. Fails
// with "Invalid agent id" for an id is_valid_mcp_agent_id refuses.
base::Result<IssuedMcpAgentToken> issue_mcp_agent_token(VaultManager& vault,
                                                        std::string_view agent_id);

// Every live token, newest first.
base::Result<std::vector<McpAgentTokenDto>> list_mcp_agent_tokens(VaultManager& vault);

// The revoked token's record, or none when no token has that id.
base::Result<std::optional<McpAgentTokenDto>> revoke_mcp_agent_token(VaultManager& vault,
                                                                     std::string_view id);

// The live token whose text `token` is, its last use stamped now; none for any other text.
base::Result<std::optional<McpAgentTokenDto>> use_mcp_agent_token(VaultManager& vault,
                                                                  std::string_view token);

}  // namespace varmello::vault
