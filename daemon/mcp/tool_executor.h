#pragma once
// The MCP tool executor: selects a tool's arm by its exact name and runs it against the
// application's stores; the value comes back as a generic JSON value (keys ascending).

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <string>

#include "base/result.h"

namespace varmello::daemon {

struct AppState;

boost::asio::awaitable<base::Result<nlohmann::json>> execute_tool(AppState& state, std::string name,
                                                                  nlohmann::json args);

}  // namespace varmello::daemon
