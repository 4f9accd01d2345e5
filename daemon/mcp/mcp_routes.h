#pragma once
// The MCP server's routes: POST/GET "/mcp", GET "/api/mcp/config" and the agent governance
// routes (policies and approval requests).

namespace varmello::daemon {

class RouteTable;

void mount_mcp_routes(RouteTable& table);

}  // namespace varmello::daemon
