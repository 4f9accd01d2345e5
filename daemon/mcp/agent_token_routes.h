#pragma once
// The MCP agent tokens on the service's side: the lookup the router runs in front of "/mcp"
// for a request without the service's token, the issuing of a token when the user asks for an
// agent's client settings, and the routes the MCP view lists and revokes them with:
// GET "/api/mcp/agent-tokens" and DELETE "/api/mcp/agent-tokens/{id}".

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "base/result.h"

namespace varmello::daemon {

struct AppState;
class RouteTable;

// The agent that the MCP client settings name when the user names none.
inline constexpr std::string_view kDefaultMcpAgentId = "mcp-agent";

// The agent `token` is a live token of (its last use stamped), or none. A failed lookup is none.
boost::asio::awaitable<std::optional<std::string>> mcp_token_agent(AppState& state,
                                                                   std::string token);

// A new token for `agent_id` (already checked), replacing the agent's earlier one, audited as
// "mcp_agent_token_issued".
boost::asio::awaitable<base::Result<std::string>> issue_agent_token(AppState& state,
                                                                    std::string agent_id);

void mount_mcp_agent_token_routes(RouteTable& table);

}  // namespace varmello::daemon
