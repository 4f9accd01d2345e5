#include "profile/profile_store.h"

#include <map>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "profile/make_folder_internal.h"

namespace varmello::profile {

namespace {

std::string lock_key(const std::filesystem::path& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).lexically_normal().string();
}

// Writes `text` whole over `path` (under its lock, held by the caller).
base::Result<void> write_whole(const std::filesystem::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    TRY(make_folder(path.parent_path()));
  }
  return base::write_file_atomic(path, text);
}

}  // namespace

std::shared_ptr<std::mutex> file_write_lock(const std::filesystem::path& path) {
  static std::mutex table_mutex;
  static std::map<std::string, std::shared_ptr<std::mutex>> locks;
  std::lock_guard guard(table_mutex);
  auto& lock = locks[lock_key(path)];
  if (!lock) lock = std::make_shared<std::mutex>();
  return lock;
}

std::optional<VuradProfileConfig> read_profile_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  auto text = base::read_file(path);
  if (!text) return std::nullopt;
  auto document = parse_profile_document(*text);
  if (!document) return std::nullopt;
  return std::move(*document);
}

VuradProfileConfig read_profile_file_or_fresh(const std::filesystem::path& path) {
  auto stored = read_profile_file(path);
  return stored ? std::move(*stored) : VuradProfileConfig::fresh();
}

base::Result<void> save_profile_file(const std::filesystem::path& path,
                                     const VuradProfileConfig& document) {
  auto text = base::json::to_json_pretty(document);
  auto lock = file_write_lock(path);
  std::lock_guard guard(*lock);
  return write_whole(path, text);
}

base::Result<VuradProfileConfig> update_profile_file(
    const std::filesystem::path& path,
    const std::function<base::Result<void>(VuradProfileConfig&)>& change) {
  auto lock = file_write_lock(path);
  std::lock_guard guard(*lock);
  auto document = read_profile_file_or_fresh(path);
  TRY(change(document));
  TRY(write_whole(path, base::json::to_json_pretty(document)));
  return document;
}

ProfileRegistryDto load_profile_registry_sync(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  auto text = base::read_file(path);
  if (!text || !base::is_valid_utf8(*text)) return {};
  auto registry = base::json::read_json<ProfileRegistryDto>(*text);
  if (!registry) return {};
  return std::move(*registry);
}

base::Result<void> save_profile_registry_sync(const std::filesystem::path& path,
                                              const ProfileRegistryDto& registry) {
  auto text = base::json::to_json_pretty(registry);
  auto lock = file_write_lock(path);
  std::lock_guard guard(*lock);
  return write_whole(path, text);
}

ProfileRegistryDto update_profile_registry_sync(
    const std::filesystem::path& path, const std::function<void(ProfileRegistryDto&)>& change) {
  auto lock = file_write_lock(path);
  std::lock_guard guard(*lock);
  auto registry = load_profile_registry_sync(path);
  change(registry);
  (void)write_whole(path, base::json::to_json_pretty(registry));
  return registry;
}

}  // namespace varmello::profile
