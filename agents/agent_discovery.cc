#include "agents/agent_discovery.h"

#include <algorithm>

#include "agents/model_call.h"
#include "base/text.h"
#include "vault/agents/agents.h"

namespace varmello::agents {

namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}
bool is_regular_file_at(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

std::string cleaned_id(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '_';
      // The rest of a several-byte character is part of the one "_".
      while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

vault::UpsertAgentReq agent(std::string id, std::string name, std::string provider,
                            std::string kind, std::string endpoint, std::string model,
                            std::string binary, std::string status,
                            std::vector<std::string> capabilities, std::string notes) {
  return vault::UpsertAgentReq{.id = std::move(id),
                               .name = std::move(name),
                               .provider = std::move(provider),
                               .kind = std::move(kind),
                               .endpoint_url = std::move(endpoint),
                               .model_name = std::move(model),
                               .binary_path = std::move(binary),
                               .status = std::move(status),
                               .capabilities = std::move(capabilities),
                               .notes = std::move(notes)};
}

struct Candidate {
  std::string name;
  bool listed = false;
};

std::vector<Candidate> candidates(const std::vector<std::string>& listed,
                                  const std::vector<ScannedLocalModelDto>& disk,
                                  const std::function<bool(const ScannedLocalModelDto&)>& take,
                                  bool disk_only_when_none_listed, std::size_t keep) {
  std::vector<Candidate> out;
  for (const auto& name : listed) out.push_back({name, true});
  if (!(disk_only_when_none_listed && !listed.empty())) {
    for (const auto& model : disk) {
      if (!take(model)) continue;
      if (std::find(listed.begin(), listed.end(), model.name) != listed.end()) continue;
      out.push_back({model.name, false});
    }
  }
  if (out.size() > keep) out.resize(keep);
  return out;
}

}  // namespace

std::optional<std::string> find_binary(const std::vector<std::string>& names,
                                       const std::vector<std::string>& fallbacks,
                                       const fs::path& home, const CommandLookup& resolve_command) {
  if (resolve_command) {
    for (const auto& name : names) {
      if (auto found = resolve_command(name)) return base::path_to_text(*found);
    }
  }
  std::vector<fs::path> folders{home / ".local/bin", home / ".cargo/bin", home / ".gemini/bin",
                                home / "bin",        "/opt/homebrew/bin", "/usr/local/bin"};
  std::vector<fs::path> node_bins;
  std::error_code error;
  for (fs::directory_iterator it(home / ".nvm/versions/node", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (fs::is_directory(it->path() / "bin", ignored)) node_bins.push_back(it->path() / "bin");
  }
  std::sort(node_bins.begin(), node_bins.end());
  if (!node_bins.empty()) folders.push_back(node_bins.back());
  for (const auto& folder : folders) {
    for (const auto& name : names) {
      if (is_regular_file_at(folder / name)) return base::path_to_text(folder / name);
    }
  }
  for (const auto& path : fallbacks) {
    if (is_regular_file_at(path)) return path;
  }
  return std::nullopt;
}

std::vector<vault::UpsertAgentReq> discovered_agents(const DiscoveryInputs& in) {
  std::vector<vault::UpsertAgentReq> out;
  auto find = [&](std::vector<std::string> names, std::vector<std::string> fallbacks) {
    return find_binary(names, fallbacks, in.home, in.resolve_command);
  };
  struct Tool {
    const char* id;
    const char* name;
    const char* provider;
    const char* model;
    std::vector<std::string> capabilities;
    std::vector<std::string> programs;
    std::vector<std::string> fallbacks;
    const char* home_folder;
    const char* notes;
  };
  const std::vector<Tool> tools = {
      {"agent_codex",
       "OpenAI Codex",
       "codex",
       "codex",
       {"code", "mcp", "tasks"},
       {"codex"},
       {"/opt/homebrew/bin/codex", "/usr/local/bin/codex"},
       ".codex",
       "Codex CLI / Desktop / MCP kliens csatlakoztatás a Haldervinor-hoz és Lintorve-hoz."},
      {"agent_claude",
       "Anthropic Claude Code",
       "claude",
       "claude-sonnet",
       {"code", "mcp", "tasks"},
       {"claude"},
       {"/opt/homebrew/bin/claude", "/usr/local/bin/claude"},
       ".claude",
       "Claude Code CLI / Desktop MCP integráció."},
      {"agent_antigravity",
       "Antigravity Agent",
       "antigravity",
       "antigravity",
       {"ide", "mcp", "workflows"},
       {"agy", "antigravity"},
       {"/opt/homebrew/bin/agy", "/usr/local/bin/agy",
        "/Applications/Antigravity.app/Contents/MacOS/Antigravity"},
       ".gemini/antigravity",
       "Google Antigravity IDE / CLI és natív MCP összeköttetés."},
      {"agent_gemini",
       "Google Gemini",
       "gemini",
       "gemini-2.5-pro",
       {"reasoning", "mcp", "tasks"},
       {"gemini"},
       {"/opt/homebrew/bin/gemini", "/usr/local/bin/gemini"},
       ".gemini",
       "Gemini App / CLI és MCP bridge."},
  };
  auto app_path = [&](std::string_view provider) -> std::optional<std::string> {
    for (const auto& app : in.desktop_apps) {
      if (app.provider == provider) return app.path;
    }
    return std::nullopt;
  };
  std::vector<std::optional<std::string>> found;
  for (const auto& tool : tools) found.push_back(find(tool.programs, tool.fallbacks));
  const auto ollama_bin = find({"ollama"}, {"/opt/homebrew/bin/ollama", "/usr/local/bin/ollama"});
  const auto mlx_bin =
      find({"mlx_lm.server", "mlx_lm.generate"}, {"/opt/homebrew/bin/mlx_lm.server"});

  for (std::size_t i = 0; i < tools.size(); ++i) {
    const Tool& tool = tools[i];
    const auto app = app_path(tool.provider);
    const bool detected =
        found[i].has_value() || path_exists(in.home / tool.home_folder) || app.has_value();
    out.push_back(agent(tool.id, tool.name, tool.provider, "cli", "", tool.model,
                        found[i] ? *found[i] : app.value_or(""),
                        detected ? "detected" : "mcp_ready", tool.capabilities, tool.notes));
  }
  out.push_back(
      agent("agent_perplexity", "Perplexity MCP", "perplexity", "mcp_client", in.mcp_url,
            "sonar-pro", app_path("perplexity").value_or(""),
            app_path("perplexity") ? "detected" : "mcp_ready", {"research", "mcp"},
            "Külső Perplexity App / MCP kliens csatlakoztatása a Quendrial Zozuz MCP-hez."));
  out.push_back(agent("agent_grok", "xAI Grok MCP", "grok", "mcp_client", in.mcp_url, "grok-3", "",
                      "mcp_ready", {"reasoning", "mcp"},
                      "Külső Grok / xAI kliens csatlakoztatása a Quendrial Zozuz MCP-hez."));

  const std::string ollama_url = clean_server_address(in.ollama.url);
  const std::string mlx_url = clean_server_address(in.mlx.url);
  const std::string lmstudio_url = clean_server_address(in.lmstudio.url);

  const auto ollama_list = candidates(
      in.ollama.models, in.local_models,
      [](const ScannedLocalModelDto& m) { return m.runtime == "ollama"; }, true, 12);
  for (const auto& c : ollama_list) {
    out.push_back(
        agent("agent_ollama_" + cleaned_id(c.name), "Ollama · " + c.name, "ollama", "local_llm",
              ollama_url, c.name, ollama_bin.value_or(""),
              c.listed && in.ollama.online ? "online" : "cached", {"local", "live_dispatch"},
              c.listed ? "Aktív helyi Ollama modell közvetlen feladatkiosztáshoz."
                       : "Gépen gyorsítótárazott Ollama modell (futtatható `ollama serve` "
                         "indítása után)."));
  }
  if (ollama_list.empty()) {
    out.push_back(agent("agent_ollama_default", "Ollama (Helyi LLM)", "ollama", "local_llm",
                        ollama_url, "llama3.2", ollama_bin.value_or(""),
                        in.ollama.online ? "online"
                        : ollama_bin     ? "installed"
                                         : "offline",
                        {"local", "live_dispatch"},
                        "Helyi Ollama szerver (http://127.0.0.1:11434). Indítsd el a modellek "
                        "listázásához."));
  }
  const auto mlx_list = candidates(
      in.mlx.models, in.local_models,
      [](const ScannedLocalModelDto& m) {
        return m.runtime == "mlx" && (m.category == "llm" || m.category == "vision");
      },
      false, 16);
  for (const auto& c : mlx_list) {
    const auto slash = c.name.rfind('/');
    const std::string short_name = slash == std::string::npos ? c.name : c.name.substr(slash + 1);
    out.push_back(
        agent("agent_mlx_" + cleaned_id(c.name), "MLX · " + short_name, "mlx", "local_llm", mlx_url,
              c.name, mlx_bin.value_or(""), c.listed && in.mlx.online ? "online" : "cached",
              {"local", "apple_silicon", "live_dispatch"},
              c.listed ? "Aktív Apple MLX modell közvetlen OpenAI-kompatibilis "
                         "feladatkiosztáshoz."
                       : "Lemezre letöltött Apple MLX modell (~/.cache/huggingface/hub) — "
                         "futtatáshoz indítsd a mlx_lm.server-t."));
  }
  const auto lmstudio_app = app_path("lmstudio");
  const auto lm_list = candidates(
      in.lmstudio.models, in.local_models,
      [](const ScannedLocalModelDto& m) { return m.runtime == "lmstudio"; }, false, 12);
  for (const auto& c : lm_list) {
    out.push_back(agent("agent_lmstudio_" + cleaned_id(c.name), "LM Studio · " + c.name, "lmstudio",
                        "local_llm", lmstudio_url, c.name, lmstudio_app.value_or(""),
                        c.listed && in.lmstudio.online ? "online" : "cached",
                        {"local", "gguf", "sandboxed", "live_dispatch"},
                        "LM Studio GGUF modell lokális OpenAI-kompatibilis végponttal."));
  }
  if (lm_list.empty()) {
    out.push_back(agent("agent_lmstudio_default", "LM Studio (Windows / Cross-OS GGUF)", "lmstudio",
                        "local_llm", lmstudio_url, "local-gguf", lmstudio_app.value_or(""),
                        in.lmstudio.online ? "online"
                        : lmstudio_app     ? "installed"
                                           : "offline",
                        {"local", "gguf", "sandboxed", "live_dispatch"},
                        "LM Studio helyi OpenAI-kompatibilis GGUF / CUDA / DirectML futtató "
                        "(http://127.0.0.1:1234/v1)."));
  }
  if (auto llama = find({"llama-server", "llama-cli"}, {})) {
    out.push_back(agent("agent_llamacpp_local", "llama.cpp Server (Sandbox Ready)", "llamacpp",
                        "local_llm", "http://127.0.0.1:8080/v1", "local.gguf", *llama, "installed",
                        {"local", "gguf", "sandboxed", "live_dispatch"},
                        "Natív GGUF futtató CUDA / DirectML / Vulkan gyorsítással hálózatmentes "
                        "sandboxban."));
  }
  return out;
}

base::Result<std::vector<vault::AgentDto>> apply_discovered_agents(
    vault::VaultManager& vault, std::vector<vault::UpsertAgentReq> agents) {
  for (auto& request : agents) TRY(vault::upsert_agent(vault, std::move(request)));
  return vault::list_agents(vault);
}

}  // namespace varmello::agents
