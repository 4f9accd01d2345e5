#pragma once
// The MCP file sandbox's check against the application's state: every file tool awaits it
// before touching a file. It resolves the target, refuses the service's own folders (by
// canonical path, so a link from an allowed root or a new file there is refused too), sensitive
// paths, read-only agents and targets outside the allowed roots (the agent's policy roots, else
// the sync folder, the project folders and QUENDRIAL_MCP_ALLOWED_ROOTS; never the root of the
// disk or a folder holding the service's folders), holds writes back for a person's approval
// where the policy asks, and audits each refusal. A governance file that cannot be read
// refuses every call. The grant names the root the target lies in, so the
// file is then opened relative to that root without following links.
//
// The acting agent is the one the call names; a call made with an agent's own token has been
// bound to that token's agent before it gets here (mcp/token_agent.h).

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "mcp/sandbox.h"

namespace varmello::daemon {

struct AppState;

enum class FileAccess { read, write };

boost::asio::awaitable<base::Result<mcp::SandboxGrant>> validate_mcp_file_access(
    AppState& state, std::string tool, std::string location, std::optional<std::string> agent_id,
    FileAccess access);

boost::asio::awaitable<std::vector<std::filesystem::path>> collect_base_sandbox_roots(
    AppState& state);

// The configuration directory that holds the governance file.
std::filesystem::path governance_dir(const AppState& state);

}  // namespace varmello::daemon
