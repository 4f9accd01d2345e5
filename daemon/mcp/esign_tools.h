#pragma once
// The MCP e-signature tools: reads of the signing store, drafts an agent prepares for a person,
// and the actions that reach signers (send, remind, void), which run only after a person has
// approved exactly that tool on exactly that envelope for the calling agent. Signing itself is
// never open to an agent: "tessorin_sign_document" is refused and audited on every call.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/result.h"

namespace varmello::daemon {

struct AppState;

// The tool's answer, or none when `name` is not one of the e-signature tools.
boost::asio::awaitable<std::optional<base::Result<nlohmann::json>>> execute_esign_tool(
    AppState& state, const std::string& name, const nlohmann::json& args);

}  // namespace varmello::daemon
