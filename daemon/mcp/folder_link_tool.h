#pragma once
// The MCP tool "quendrial_add_project_folder". A linked folder becomes a root of every agent's
// file sandbox, so an agent may not widen its own sandbox: the link waits for a person's
// approval on the governance page like the other gated calls, and the root of the disk or a
// folder that is, lies in or holds the service's own folders is refused outright.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace varmello::daemon {

struct AppState;

boost::asio::awaitable<base::Result<nlohmann::json>> link_project_folder_tool(AppState& state,
                                                                              nlohmann::json args);

}  // namespace varmello::daemon
