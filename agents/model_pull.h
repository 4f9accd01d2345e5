#pragma once
// The local part of a model pull: the model's folder under "<home>/.cache/quendrial-models/
// <category>/<id>", its manifest "model-manifest.json", and for a model served by Ollama the
// `ollama pull <id>` run (no shell, under a time-out). The service's pull route drives it and
// records the state in the registry.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/agents/agent_records.h"

namespace varmello::agents {

struct ModelPullEnvironment {
  // HOME, else USERPROFILE, else the temporary folder.
  std::filesystem::path home;
  std::function<std::optional<std::filesystem::path>(std::string_view)> find_command;
  std::chrono::milliseconds timeout{std::chrono::hours(2)};
  std::uint64_t now_ms = 0;
};

// HOME, else USERPROFILE, else the system's temporary folder.
std::filesystem::path model_pull_home();

// The model's folder. Refuses a category or id that is empty, "." or "..", holds a path
// separator or a NUL, or (the id) starts with "-", so that no row can lead the folder out of
// the cache or pass an option to `ollama`.
base::Result<std::filesystem::path> model_folder(const std::filesystem::path& home,
                                                 std::string_view category, std::string_view id);

// Where `ollama pull <id>` downloads from: the Ollama registry (an id holds no "/", so it names
// no registry of its own). The address the egress guard judges before the program runs.
inline constexpr std::string_view kOllamaRegistryUrl = "https://registry.ollama.ai";
std::string ollama_pull_source(std::string_view id);

// Creates the folder, writes the manifest and, for provider "ollama" with the program found,
// runs it. "ready" when Ollama pulled the model, else "manifest_staged". Blocking.
std::string stage_model_pull(const vault::LocalModelCatalogItemDto& row,
                             const std::filesystem::path& folder, std::string_view sandbox_tier,
                             const ModelPullEnvironment& environment);

}  // namespace varmello::agents
