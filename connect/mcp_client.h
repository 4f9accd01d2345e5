#pragma once
// The client side of an "mcp" connector channel's test: the JSON-RPC messages sent to an
// outside Model Context Protocol server, reading its replies (plain JSON or an event stream),
// splitting a command line, and the standard input/output exchange with a server started as a
// child process. The HTTP exchange lives with the channel test route (daemon/connect).

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace varmello::connect {

inline constexpr std::string_view kMcpClientProtocolVersion = "2024-11-05";
// The initialized notification and the tool list request, written together on stdio.
inline constexpr std::string_view kMcpStdioFollowUp =
    "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n";
// At most this many entries of a tool list are looked at.
inline constexpr std::size_t kMcpToolListLimit = 40;

// Compact JSON, keys ascending: the initialize request (id 1) and the tool list request (id 2).
std::string mcp_initialize_request();
std::string mcp_tools_list_request();

// Words split at Unicode white space outside quotes; '"' and '\'' quote (and are dropped), no
// escapes; quoted parts join the text around them; empty words are dropped.
std::vector<std::string> split_shell_args(std::string_view text);

// The whole text when it is a JSON object; else the first line (after an optional "data:")
// holding an object with "result" or "error"; none otherwise.
std::optional<nlohmann::json> parse_mcp_jsonrpc_body(std::string_view body);

// "result"."serverInfo".`key` when it is a string.
std::optional<std::string> mcp_server_info(const nlohmann::json& reply, std::string_view key);
// The string names of the first 40 entries of "result"."tools".
std::vector<std::string> mcp_tool_names(const nlohmann::json& reply);

struct McpStdioLaunch {
  std::string program;
  std::vector<std::string> args;
  std::string working_dir;                               // empty: the service's own
  std::vector<std::pair<std::string, std::string>> env;  // on top of the service's environment
  std::chrono::milliseconds deadline{6000};
};

struct McpStdioFindings {
  std::string server_name;
  std::string version;
  std::vector<std::string> tools;
};

// Starts the program in a process group of its own, writes the initialize line, answers the
// initialize reply with the two follow-up lines and reads until the tool list reply, the end of
// its output or the deadline (from the first write); the group is killed in every outcome.
// Blocks the calling thread for at most the deadline.
base::Result<McpStdioFindings> run_mcp_stdio_exchange(const McpStdioLaunch& launch);

}  // namespace varmello::connect
