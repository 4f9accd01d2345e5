#pragma once
// The test of an "mcp" connector channel: the server's identity and tool list, over HTTP (one
// JSON-RPC POST each, replies as JSON or an event stream, through the egress guard) or over the
// standard input and output of the channel's command started as a child process. On success
// the channel's configuration gains "mcp_server_name" and "mcp_tools" and its status becomes
// "connected"; a failure stores nothing.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "base/result.h"
#include "vault/connectors/connector_records.h"

namespace varmello::daemon {

struct AppState;

// The one-line summary and {"server_name", "tools"}.
using McpChannelTestResult = std::pair<std::string, nlohmann::json>;

boost::asio::awaitable<base::Result<McpChannelTestResult>> test_mcp_channel(
    AppState& state, vault::ConnectChannelDto channel);

}  // namespace varmello::daemon
