#include "agents/agent_homes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "base/file_io.h"
#include "base/json_bounded_parse.h"
#include "base/text.h"

namespace varmello::agents {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFiles = 300;
constexpr std::uintmax_t kMaxConfigBytes = 512 * 1024;

std::uint64_t count_entries(const fs::path& folder) {
  std::uint64_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    ++count;
  }
  return count;
}

std::vector<std::string> mcp_server_names(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error || size > kMaxConfigBytes) return {};
  auto text = base::read_file(file);
  if (!text) return {};
  auto tree = base::json::parse_bounded_tree(*text);
  if (tree.is_discarded() || !tree.is_object()) return {};
  std::vector<std::string> names;
  for (const char* key : {"mcpServers", "mcp_servers"}) {
    auto member = tree.find(key);
    if (member == tree.end() || !member->is_object()) continue;
    for (const auto& [name, value] : member->items()) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t modified_ms(const fs::directory_entry& entry) {
  std::error_code error;
  const auto time = entry.last_write_time(error);
  if (error) return 0;
  const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::vector<ScannedAgentHomeDto> scan_agent_homes(const fs::path& home) {
  static const std::array<std::tuple<const char*, const char*, const char*>, 13> kHomes = {{
      {"Claude Code Home", "claude", ".claude"},
      {"Codex Home", "codex", ".codex"},
      {"Gemini Home", "gemini", ".gemini"},
      {"Antigravity Home", "antigravity", ".gemini/antigravity"},
      {"Global Skills (.agents)", "agents", ".agents"},
      {"Pinokio Workspace", "pinokio", "pinokio"},
      {"Cursor Home", "cursor", ".cursor"},
      {"Windsurf Home", "windsurf", ".windsurf"},
      {"Ollama Models", "ollama", ".ollama"},
      {"LM Studio", "lmstudio", ".lmstudio"},
      {"Claude Desktop Support", "claude", "Library/Application Support/Claude"},
      {"Codex App Support", "codex", "Library/Application Support/Codex"},
      {"Antigravity App Support", "antigravity", "Library/Application Support/Antigravity"},
  }};
  static const std::array<const char*, 8> kConfigs = {
      "settings.json", "config.toml",     "AGENTS.md", "CLAUDE.md",
      "GEMINI.md",     "mcp_config.json", ".mcp.json", "claude_desktop_config.json"};
  std::vector<ScannedAgentHomeDto> homes;
  for (const auto& [name, provider, relative] : kHomes) {
    const fs::path folder = home / relative;
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    ScannedAgentHomeDto record{
        .name = name, .provider = provider, .path = base::path_to_text(folder)};
    record.entry_count = count_entries(folder);
    record.skills_count = count_entries(folder / "skills");
    for (const char* sub : {"sessions", "conversations", "brain", "projects"}) {
      record.sessions_count += count_entries(folder / sub);
    }
    for (const char* config : kConfigs) {
      const fs::path file = folder / config;
      if (!fs::is_regular_file(file, error)) continue;
      record.config_files.push_back(config);
      if (!std::string_view(config).ends_with(".json")) continue;
      for (auto& server : mcp_server_names(file)) {
        if (std::find(record.mcp_servers.begin(), record.mcp_servers.end(), server) ==
            record.mcp_servers.end()) {
          record.mcp_servers.push_back(std::move(server));
        }
      }
    }
    record.path = base::path_to_text(folder);
    homes.push_back(std::move(record));
  }
  return homes;
}

std::vector<ScannedAgentFileDto> scan_workspace_agent_files(const std::vector<fs::path>& roots) {
  static const std::array<std::tuple<const char*, const char*, const char*>, 10> kFiles = {{
      {"AGENTS.md", "instructions", "codex"},
      {"CLAUDE.md", "instructions", "claude"},
      {"GEMINI.md", "instructions", "gemini"},
      {".cursorrules", "instructions", "cursor"},
      {".windsurfrules", "instructions", "windsurf"},
      {"mcp.json", "mcp_config", "mcp"},
      {".mcp.json", "mcp_config", "mcp"},
      {"mcp_config.json", "mcp_config", "mcp"},
      {"claude_desktop_config.json", "mcp_config", "mcp"},
      {"SKILL.md", "skill", "agents"},
  }};
  static const std::set<std::string> kAgentDirs = {".agents", ".claude", ".gemini", ".codex"};
  static const std::set<std::string> kSkipped = {
      ".git",  "dist",   "venv",   ".next",  "build",   ".venv",       "blobs",
      "Trash", "target", ".cache", ".Trash", "Library", "__pycache__", "node_modules"};
  std::vector<ScannedAgentFileDto> out;
  std::set<std::string> seen;
  for (const auto& root : roots) {
    std::error_code error;
    if (!fs::is_directory(root, error)) continue;
    std::string root_project = base::path_to_text(root.filename());
    if (root_project.empty()) root_project = base::path_to_text(root.parent_path().filename());
    if (root_project.empty()) root_project = base::path_to_text(root);
    std::vector<std::tuple<fs::path, int, std::string>> stack{{root, 0, root_project}};
    while (!stack.empty()) {
      auto [folder, depth, project] = stack.back();
      stack.pop_back();
      if (depth > 4 || out.size() >= kMaxFiles) continue;
      fs::directory_iterator it(folder, error);
      if (error) continue;
      for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error || out.size() >= kMaxFiles) break;
        const fs::directory_entry& entry = *it;
        const auto status = entry.symlink_status(error);
        if (error) continue;
        const std::string name = base::path_to_text(entry.path().filename());
        const std::string path = base::path_to_text(entry.path());
        if (fs::is_directory(status)) {
          if (depth > 3) continue;
          if (kAgentDirs.contains(name) && seen.insert(path).second) {
            out.push_back({.name = name,
                           .kind = "agent_dir",
                           .provider = name.substr(1),
                           .path = path,
                           .parent_project = project});
          }
          if (!kSkipped.contains(name)) {
            stack.emplace_back(entry.path(), depth + 1, depth == 0 ? name : project);
          }
        } else if (fs::is_regular_file(status)) {
          for (const auto& [file, kind, provider] : kFiles) {
            if (name != file || !seen.insert(path).second) continue;
            std::error_code size_error;
            const auto size = entry.file_size(size_error);
            out.push_back({.name = name,
                           .kind = kind,
                           .provider = provider,
                           .path = path,
                           .parent_project = project,
                           .size_bytes = size_error ? 0 : static_cast<std::uint64_t>(size),
                           .modified_ms = modified_ms(entry)});
          }
        }
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(a.kind, a.path) < std::tie(b.kind, b.path);
  });
  return out;
}

}  // namespace varmello::agents
