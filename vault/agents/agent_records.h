#pragma once
// The records of the agent registry, the agent sessions and the local model registry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

struct AgentDto {
  std::string id;
  std::string name;
  std::string provider;
  std::string kind;
  std::string endpoint_url;
  std::string model_name;
  std::string binary_path;
  std::string status;
  std::vector<std::string> capabilities;
  std::string notes;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AgentDto&, const AgentDto&) = default;
};
VARMELLO_RECORD(AgentDto, JREQ(id), JREQ(name), JREQ(provider), JREQ(kind), JREQ(endpoint_url),
                JREQ(model_name), JREQ(binary_path), JREQ(status), JREQ(capabilities), JREQ(notes),
                JREQ(created_at_ms), JREQ(updated_at_ms));

inline std::string default_agent_kind() { return "cli"; }
inline std::string default_agent_status() { return "configured"; }

// Create or replace. "model" and "command" are accepted for `model_name` and `binary_path`
// (the older clients' names); the canonical key wins when both are given.
struct UpsertAgentReq {
  std::optional<std::string> id;
  std::string name;
  std::string provider;
  std::string kind = default_agent_kind();
  std::string endpoint_url;
  std::string model_name;
  std::string binary_path;
  std::string status = default_agent_status();
  std::vector<std::string> capabilities;
  std::string notes;
  std::optional<std::string> model;
  std::optional<std::string> command;
};
VARMELLO_RECORD(UpsertAgentReq, JDEF(id), JREQ(name), JREQ(provider), JDEF(kind),
                JDEF(endpoint_url), JDEF(model_name), JDEF(binary_path), JDEF(status),
                JDEF(capabilities), JDEF(notes), JOMIT(model), JOMIT(command));

struct AgentSessionDto {
  std::string id;
  std::string agent_id;
  std::string agent_name;
  std::string provider;
  std::string project_id;
  std::string task_id;
  std::string talk_channel_id;
  std::string title;
  std::string status;
  std::string prompt;
  std::string response_text;
  std::vector<std::string> ingested_tasks;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AgentSessionDto&, const AgentSessionDto&) = default;
};
VARMELLO_RECORD(AgentSessionDto, JREQ(id), JREQ(agent_id), JREQ(agent_name), JREQ(provider),
                JREQ(project_id), JREQ(task_id), JREQ(talk_channel_id), JREQ(title), JREQ(status),
                JREQ(prompt), JREQ(response_text), JREQ(ingested_tasks), JREQ(created_at_ms),
                JREQ(updated_at_ms));

// The ten texts of a new session.
struct NewAgentSession {
  std::string agent_id;
  std::string agent_name;
  std::string provider;
  std::string project_id;
  std::string task_id;
  std::string talk_channel_id;
  std::string title;
  std::string status;
  std::string prompt;
  std::string response_text;
};

// What an update replaces; an absent member keeps the stored value.
struct AgentSessionChange {
  std::optional<std::string> status;
  std::optional<std::string> response_text;
  std::optional<std::string> talk_channel_id;
  std::optional<std::vector<std::string>> ingested_tasks;
};

// One entry of the local model registry.
struct LocalModelCatalogItemDto {
  std::string id;
  std::string name;
  std::string family;
  std::string category;
  std::string provider;
  std::string format;
  std::string quantization;
  std::string parameters_label;
  std::uint32_t min_ram_gb = 0;
  std::uint32_t min_vram_gb = 0;
  double disk_gb = 0;
  bool requires_apple_silicon = false;
  std::vector<std::string> os_support;
  std::vector<std::string> dependencies;
  std::string quendrial_vurad_path;
  std::string download_url;
  std::string sha256;
  std::string license;
  std::string description;
  std::string local_path;
  bool installed = false;
  std::string download_status;
  std::uint32_t download_progress = 0;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const LocalModelCatalogItemDto&,
                         const LocalModelCatalogItemDto&) = default;
};
VARMELLO_RECORD(LocalModelCatalogItemDto, JREQ(id), JREQ(name), JREQ(family), JREQ(category),
                JREQ(provider), JREQ(format), JREQ(quantization), JREQ(parameters_label),
                JREQ(min_ram_gb), JREQ(min_vram_gb), JREQ(disk_gb), JREQ(requires_apple_silicon),
                JREQ(os_support), JREQ(dependencies), JREQ(quendrial_vurad_path),
                JREQ(download_url), JREQ(sha256), JREQ(license), JREQ(description),
                JREQ(local_path), JREQ(installed), JREQ(download_status), JREQ(download_progress),
                JREQ(created_at_ms), JREQ(updated_at_ms));

inline std::string default_llm_cat() { return "llm"; }
inline std::string default_vurad_prov() { return "quendrial_vurad"; }
inline std::string default_mlx_fmt() { return "mlx"; }
inline std::uint32_t default_min_ram_gb() { return 8; }
inline double default_disk_gb() { return 4.0; }

struct UpsertModelCatalogReq {
  std::optional<std::string> id;
  std::string name;
  std::string family;
  std::string category = default_llm_cat();
  std::string provider = default_vurad_prov();
  std::string format = default_mlx_fmt();
  std::string quantization;
  std::string parameters_label;
  std::uint32_t min_ram_gb = default_min_ram_gb();
  std::uint32_t min_vram_gb = 0;
  double disk_gb = default_disk_gb();
  bool requires_apple_silicon = false;
  std::vector<std::string> os_support;
  std::vector<std::string> dependencies;
  std::string quendrial_vurad_path;
  std::string download_url;
  std::string sha256;
  std::string license;
  std::string description;
};
VARMELLO_RECORD(UpsertModelCatalogReq, JDEF(id), JREQ(name), JDEF(family), JDEF(category),
                JDEF(provider), JDEF(format), JDEF(quantization), JDEF(parameters_label),
                JDEF(min_ram_gb), JDEF(min_vram_gb), JDEF(disk_gb), JDEF(requires_apple_silicon),
                JDEF(os_support), JDEF(dependencies), JDEF(quendrial_vurad_path),
                JDEF(download_url), JDEF(sha256), JDEF(license), JDEF(description));

}  // namespace varmello::vault
