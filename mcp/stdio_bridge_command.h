#pragma once
// `quendrial mcp`: the command line of the stdio bridge (mcp/stdio_bridge.h), in the usual GNU
// form (long options with "=" or a separate value). It runs before anything of the desktop
// program: no window, no display, no GTK.
//
//   quendrial mcp --url http://127.0.0.1:47832/mcp --token TOKEN
//
// The token comes from --token, or from --token-file, or else from the environment variable
// QUENDRIAL_MCP_TOKEN; an empty --token sends none (a service started without a token).

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mcp/stdio_bridge.h"

namespace varmello::mcp {

// The environment variable a token may come from, off the command line.
inline constexpr std::string_view kBridgeTokenVariable = "QUENDRIAL_MCP_TOKEN";

// The most bytes of a token file; a longer one is not a token file.
inline constexpr std::size_t kMaxBridgeTokenFileBytes = 4096;

struct BridgeHelpRequest {};
// The message of a bad command line (or of a token that cannot be read or sent).
struct BadBridgeCommand {
  std::string message;
};
using ParsedBridgeCommand = std::variant<StdioBridgeSettings, BridgeHelpRequest, BadBridgeCommand>;

// `arguments` are those after "mcp"; `environment_token` is the value of kBridgeTokenVariable
// (none when it is unset or empty). A token file named is read here.
ParsedBridgeCommand parse_bridge_command(const std::vector<std::string>& arguments,
                                         std::optional<std::string> environment_token);

std::string bridge_usage();

// The whole command over the process's standard input and output; `arguments` are those after
// "mcp". Returns the exit status: 0 at the end of input, 1 when standard output cannot be
// written, 2 for a bad command line (the message on standard error).
int run_bridge_command(const std::vector<std::string>& arguments);

}  // namespace varmello::mcp
