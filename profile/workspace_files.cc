#include "profile/workspace_files.h"

#include <algorithm>
#include <system_error>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "profile/make_folder_internal.h"

namespace varmello::profile {

namespace {

// The identity service's web application, named in the default workspace's description.
constexpr std::string_view kIdentityWebHost = "id.quendrial.app";

base::Result<std::string> validate_token(std::string_view text, std::size_t min_length,
                                         std::size_t max_length, std::string message) {
  auto trimmed = base::trim_white_space(text);
  bool valid = trimmed.size() >= min_length && trimmed.size() <= max_length;
  for (char c : trimmed) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_';
    if (!allowed) valid = false;
  }
  if (!valid) return base::Error::invalid(std::move(message));
  return base::ascii_lowercase(trimmed);
}

// Every ".json" file of the folder (exact, case-sensitive extension) read as T.
template <class T>
base::Result<std::vector<T>> read_records(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) {
    return base::Error::io("cannot list " + base::path_to_text(directory))
        .with_cause(base::Error::io(error.message()));
  }
  std::vector<T> records;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto& path = it->path();
    if (path.extension() != ".json") continue;
    auto text = base::read_file(path);
    if (!text) continue;
    auto record = base::json::read_json<T>(*text);
    if (!record) continue;
    records.push_back(std::move(*record));
  }
  return records;
}

base::Result<void> write_record_file(const std::filesystem::path& directory, std::string_view name,
                                     std::string text) {
  TRY(make_folder(directory));
  return base::write_file_atomic(directory / (std::string(name) + ".json"), text);
}

}  // namespace

base::Result<std::string> validate_workspace_id(std::string_view id) {
  return validate_token(id, 1, 48, "Invalid workspace id '" + std::string(id) + "'");
}

base::Result<std::string> validate_locale_code(std::string_view code) {
  return validate_token(
      code, 2, 16,
      "Invalid locale code '" + std::string(code) + "' (expected 2-16 alphanumeric/-/_ chars)");
}

WorkspaceDto default_workspace() {
  WorkspaceDto workspace;
  workspace.id = "default";
  workspace.name = "Alapértelmezett munkaterület";
  workspace.description =
      "Helyi fájlkezelő munkaterület (" + std::string(kIdentityWebHost) + " modell)";
  workspace.installed_apps = {"viewer-editor", "archive-manager"};
  workspace.pinned_widgets = {"storage-meter"};
  workspace.updated_at_ms = base::unix_ms();
  return workspace;
}

base::Result<std::vector<WorkspaceDto>> load_or_seed_workspaces(
    const std::filesystem::path& directory) {
  TRY(make_folder(directory));
  auto records = TRY(read_records<WorkspaceDto>(directory));
  if (records.empty()) {
    auto seed = default_workspace();
    TRY(save_workspace(directory, seed));
    records.push_back(std::move(seed));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.id < b.id; });
  return records;
}

std::vector<CustomLocale> load_saved_locales(const std::filesystem::path& directory) {
  auto records = read_records<CustomLocale>(directory);
  if (!records) return {};
  std::stable_sort(records->begin(), records->end(),
                   [](const auto& a, const auto& b) { return a.code < b.code; });
  return std::move(*records);
}

base::Result<void> save_workspace(const std::filesystem::path& directory,
                                  const WorkspaceDto& workspace) {
  return write_record_file(directory, workspace.id, base::json::to_json_pretty(workspace));
}

base::Result<void> save_custom_locale(const std::filesystem::path& directory,
                                      const CustomLocale& locale) {
  return write_record_file(directory, locale.code, base::json::to_json_pretty(locale));
}

}  // namespace varmello::profile
