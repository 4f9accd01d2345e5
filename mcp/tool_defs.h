#pragma once
// The MCP server's fixed tables: the tool definitions in "tools/list" order and the six
// "quendrial://" resources with the tool each one runs.

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace varmello::mcp {

inline constexpr std::string_view kProtocolVersion = "2024-11-05";
inline constexpr std::string_view kServerName = "quendrial-space-mcp";
inline constexpr std::string_view kServerVersion = "2.32.0";

// The 30 tool definitions ({"name", "description", "inputSchema"}) in list order.
const std::vector<nlohmann::json>& tool_defs();

struct McpResource {
  std::string_view uri;
  std::string_view name;
  std::string_view tool;
};
const std::vector<McpResource>& mcp_resources();

}  // namespace varmello::mcp
