#pragma once
// The MCP tool executor: selects a tool's arm by its exact name and runs it against the
// application's stores; the value comes back as a generic JSON value (keys ascending).

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/result.h"

namespace varmello::daemon {

struct AppState;

// `token_agent`: the agent whose own token the call came with, as whom it then acts
// (mcp/token_agent.h); none for the service's token, whose calls name their agent themselves.
boost::asio::awaitable<base::Result<nlohmann::json>> execute_tool(
    AppState& state, std::string name, nlohmann::json args,
    std::optional<std::string> token_agent = std::nullopt);

}  // namespace varmello::daemon
