#pragma once
// The AI models on this machine: those the local model servers listed, and those in the model
// stores under the home folder (the Hugging Face hub cache, Ollama's manifests, LM Studio's
// folders) and in the program's own model cache. The scan never fails: a missing or unreadable
// folder counts as absent.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace varmello::agents {

struct ScannedLocalModelDto {
  std::string id;  // runtime ":" name
  std::string name;
  std::string runtime;   // "ollama", "mlx", "huggingface", "lmstudio" or "quendrial"
  std::string category;  // "llm", "vision", "audio" or "image_video"
  std::string path;
  std::uint64_t size_bytes = 0;
  bool is_running = false;
  std::string endpoint_url;
};
VARMELLO_RECORD(ScannedLocalModelDto, JREQ(id), JREQ(name), JREQ(runtime), JREQ(category),
                JREQ(path), JREQ(size_bytes), JREQ(is_running), JREQ(endpoint_url));

// (runtime "mlx" or "huggingface", category) guessed from a name or a path.
std::pair<std::string, std::string> classify_local_model(std::string_view text);

struct ServerModels {
  bool online = false;
  std::vector<std::string> models;
  std::string url;
};

// Live records (Ollama, MLX, LM Studio), then the hub cache, the Ollama manifests, the LM Studio
// folders and the own cache; the first record of an id wins. The list comes sorted: running
// models first, then by runtime, larger models first, then by name (bytewise).
std::vector<ScannedLocalModelDto> scan_local_models_on_disk(const std::filesystem::path& home,
                                                            const ServerModels& ollama,
                                                            const ServerModels& mlx,
                                                            const ServerModels& lmstudio);

// HOME, else USERPROFILE, else ".".
std::filesystem::path scan_home_folder();

}  // namespace varmello::agents
