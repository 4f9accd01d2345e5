#pragma once
// Agent homes and workspace agent files: the known folders under the home folder where coding
// agents, AI editors and model runners keep settings, skills and histories (with the MCP
// servers their JSON configurations name), and the agent instruction, MCP configuration and
// skill files below the scan roots. Both only read, never fail and never follow a link out of
// a walk.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::agents {

struct ScannedAgentHomeDto {
  std::string name;
  std::string provider;
  std::string path;
  std::uint64_t entry_count = 0;
  std::uint64_t skills_count = 0;
  std::uint64_t sessions_count = 0;
  std::vector<std::string> mcp_servers;
  std::vector<std::string> config_files;
};
VARMELLO_RECORD(ScannedAgentHomeDto, JREQ(name), JREQ(provider), JREQ(path), JREQ(entry_count),
                JREQ(skills_count), JREQ(sessions_count), JREQ(mcp_servers), JREQ(config_files));

struct ScannedAgentFileDto {
  std::string name;
  std::string kind;  // "instructions", "mcp_config", "skill" or "agent_dir"
  std::string provider;
  std::string path;
  std::string parent_project;
  std::uint64_t size_bytes = 0;
  std::uint64_t modified_ms = 0;
};
VARMELLO_RECORD(ScannedAgentFileDto, JREQ(name), JREQ(kind), JREQ(provider), JREQ(path),
                JREQ(parent_project), JREQ(size_bytes), JREQ(modified_ms));

std::vector<ScannedAgentHomeDto> scan_agent_homes(const std::filesystem::path& home);
// At most 300 records, four levels below each root, sorted by kind, then path.
std::vector<ScannedAgentFileDto> scan_workspace_agent_files(
    const std::vector<std::filesystem::path>& roots);

}  // namespace varmello::agents
