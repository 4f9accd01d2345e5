#include "agents/model_pull.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/process.h"

namespace varmello::agents {

namespace {

base::Result<void> check_part(std::string_view value, std::string_view what) {
  const bool bad =
      value.empty() || value == "." || value == ".." || value.find('/') != std::string_view::npos ||
      value.find('\\') != std::string_view::npos || value.find('\0') != std::string_view::npos;
  if (bad) {
    return base::Error::invalid("Érvénytelen modell" + std::string(what) +
                                " a letöltéshez: " + std::string(value));
  }
  return base::ok();
}

}  // namespace

std::filesystem::path model_pull_home() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return profile;
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored);
}

base::Result<std::filesystem::path> model_folder(const std::filesystem::path& home,
                                                 std::string_view category, std::string_view id) {
  TRY(check_part(category, "kategória"));
  TRY(check_part(id, "azonosító"));
  if (id.starts_with("-")) {
    return base::Error::invalid("A modellazonosító nem kezdődhet kötőjellel: " + std::string(id));
  }
  return home / ".cache" / "quendrial-models" / std::string(category) / std::string(id);
}

std::string ollama_pull_source(std::string_view id) {
  return std::string(kOllamaRegistryUrl) + "/library/" + std::string(id);
}

std::string stage_model_pull(const vault::LocalModelCatalogItemDto& row,
                             const std::filesystem::path& folder, std::string_view sandbox_tier,
                             const ModelPullEnvironment& environment) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  nlohmann::json manifest = {
      {"category", row.category},
      {"disk_gb", std::isfinite(row.disk_gb) ? nlohmann::json(row.disk_gb) : nlohmann::json()},
      {"download_url", row.download_url},
      {"downloaded_at_ms", environment.now_ms},
      {"format", row.format},
      {"id", row.id},
      {"min_ram_gb", row.min_ram_gb},
      {"name", row.name},
      {"sandbox_tier", std::string(sandbox_tier)},
      {"source_vurad_path", row.quendrial_vurad_path}};
  (void)base::write_file_atomic(folder / "model-manifest.json", manifest.dump());

  if (row.provider != "ollama" || !environment.find_command) return "manifest_staged";
  auto program = environment.find_command("ollama");
  if (!program) return "manifest_staged";
  auto ran = base::run_process(base::ProcessRequest{.program = program->string(),
                                                    .args = {"pull", row.id},
                                                    .timeout = environment.timeout,
                                                    .max_output_bytes = 64 * 1024});
  return ran && ran->success() ? "ready" : "manifest_staged";
}

}  // namespace varmello::agents
