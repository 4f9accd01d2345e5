#pragma once
// Agent discovery: the registry records for what this machine offers (six known agent tools
// and clients, one agent per model of the local model servers or on disk, a default agent per
// server that knows no model, a llama.cpp server), written into the registry. Discovery only
// adds and overwrites: an agent no longer found keeps its record.
//
// The outside MCP clients' records carry the address this service really listens on, not a
// fixed port.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/local_models.h"
#include "base/result.h"
#include "vault/agents/agent_records.h"
#include "vault/vault_manager.h"

namespace varmello::agents {

// Looks a command name up (the service's command lookup).
using CommandLookup = std::function<std::optional<std::filesystem::path>(std::string_view)>;

// What a detected desktop application tells discovery (desktop_apps.h).
struct DesktopAppTrace {
  std::string provider;
  std::string path;
};

struct DiscoveryInputs {
  std::filesystem::path home;
  // "http://127.0.0.1:<port>/mcp" of the running service.
  std::string mcp_url;
  ServerModels ollama;
  ServerModels mlx;
  ServerModels lmstudio;
  std::vector<ScannedLocalModelDto> local_models;
  std::vector<DesktopAppTrace> desktop_apps;
  CommandLookup resolve_command;
};

// The first of `names` the lookup finds, then in the home's tool folders and the newest Node.js
// version folder, then the first existing fallback path.
std::optional<std::string> find_binary(const std::vector<std::string>& names,
                                       const std::vector<std::string>& fallbacks,
                                       const std::filesystem::path& home,
                                       const CommandLookup& resolve_command);

// The records, in the order they are written.
std::vector<vault::UpsertAgentReq> discovered_agents(const DiscoveryInputs& inputs);

// Writes each record (stopping at the first failure) and returns the whole registry.
base::Result<std::vector<vault::AgentDto>> apply_discovered_agents(
    vault::VaultManager& vault, std::vector<vault::UpsertAgentReq> agents);

}  // namespace varmello::agents
