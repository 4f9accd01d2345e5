#pragma once
// The JSON-RPC 2.0 dispatcher of the "/mcp" endpoint: one request in, one answer (or none, for
// a notification) out. It keeps no state between requests; tools are reached through the
// executor the caller passes, so this layer knows neither HTTP nor the application's stores.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace varmello::mcp {

using ToolExecutor = std::function<boost::asio::awaitable<base::Result<nlohmann::json>>(
    std::string, nlohmann::json)>;

nlohmann::json rpc_ok(const std::optional<nlohmann::json>& id, nlohmann::json result);
nlohmann::json rpc_err(const std::optional<nlohmann::json>& id, std::int64_t code,
                       std::string message);

// Tool and resource values as MCP text: two-space pretty JSON, keys ascending.
std::string mcp_text(const nlohmann::json& value);

// None for a notification (a request object without "id"); -32600 "Invalid Request" for a
// batch, a scalar or a missing or non-string method; -32601 for a method not served.
boost::asio::awaitable<std::optional<nlohmann::json>> handle_mcp_jsonrpc(
    const nlohmann::json& body, const ToolExecutor& execute_tool);

// The tool argument readers.
base::Result<std::string> arg_str(const nlohmann::json& args, std::string_view key);
std::string arg_opt_str(const nlohmann::json& args, std::string_view key);

}  // namespace varmello::mcp
