#include "profile/profile_store.h"

#include <map>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "profile/make_folder_internal.h"
#include "profile/set_aside_files.h"

namespace varmello::profile {

namespace {

std::string lock_key(const std::filesystem::path& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).lexically_normal().string();
}

// Writes `text` whole over `path` (under its lock, held by the caller). Owner-only: a profile
// document holds its workspaces' data-source connection texts, passwords included, as the
// history copies of it do.
base::Result<void> write_whole(const std::filesystem::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    TRY(make_folder(path.parent_path()));
  }
  return base::write_file_atomic(path, text, base::FileMode::private_0600);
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

namespace {

// A stored file as a read found it: missing, read, or damaged and set aside (both give no
// value). A file that is present and cannot be read, or damaged and could not be set aside, is
// an error: nothing may then be written over it.
template <class T>
base::Result<std::optional<T>> load_stored(
    const std::filesystem::path& path,
    const std::function<base::Result<T>(std::string_view)>& decode, SetAsideFiles* set_aside) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (error || status.type() == std::filesystem::file_type::not_found) {
    return std::optional<T>();
  }
  if (!std::filesystem::is_regular_file(path, error)) {
    return base::Error::io("Not a regular file: " + base::path_to_text(path));
  }
  auto text = TRY(base::read_file(path));
  std::string reason;
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (!base::is_valid_utf8(text)) {
    reason = "stream did not contain valid UTF-8";
  } else if (first == std::string::npos || text[first] != '{') {
    // Every writer stores an object; the array form the reader also takes is not a stored file.
    reason = first == std::string::npos ? "empty file" : "not a JSON object";
  } else {
    auto decoded = decode(text);
    if (decoded) return std::optional<T>(std::move(*decoded));
    reason = decoded.error().to_string();
  }
  if (!set_aside_damaged(path, reason, set_aside)) {
    return base::Error::io("Damaged file could not be set aside: " + base::path_to_text(path));
  }
  return std::optional<T>();
}

base::Result<std::optional<VuradProfileConfig>> load_profile(const std::filesystem::path& path,
                                                             SetAsideFiles* set_aside) {
  return load_stored<VuradProfileConfig>(path, parse_profile_document, set_aside);
}

base::Result<std::optional<ProfileRegistryDto>> load_registry(const std::filesystem::path& path,
                                                              SetAsideFiles* set_aside) {
  return load_stored<ProfileRegistryDto>(
      path, [](std::string_view text) { return base::json::from_json<ProfileRegistryDto>(text); },
      set_aside);
}

}  // namespace

std::optional<VuradProfileConfig> read_profile_file(const std::filesystem::path& path,
                                                    SetAsideFiles* set_aside) {
  auto stored = load_profile(path, set_aside);
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

VuradProfileConfig read_profile_file_or_fresh(const std::filesystem::path& path,
                                              SetAsideFiles* set_aside) {
  auto stored = read_profile_file(path, set_aside);
  return stored ? std::move(*stored) : VuradProfileConfig::fresh();
}

base::Result<void> save_profile_file(const std::filesystem::path& path,
                                     const VuradProfileConfig& document, SetAsideFiles* set_aside) {
  auto text = base::json::to_json_pretty(document);
  auto lock = file_write_lock(path);
  std::lock_guard guard(*lock);
  // The save replaces the document whole, but not a damaged one before it is set aside.
  TRY(load_profile(path, set_aside));
  return write_whole(path, text);
}

base::Result<VuradProfileConfig> update_profile_file(
    const std::filesystem::path& path,
    const std::function<base::Result<void>(VuradProfileConfig&)>& change,
    SetAsideFiles* set_aside) {
  auto lock = file_write_lock(path);
  std::lock_guard guard(*lock);
  auto stored = TRY(load_profile(path, set_aside));
  auto document = stored ? std::move(*stored) : VuradProfileConfig::fresh();
  TRY(change(document));
  TRY(write_whole(path, base::json::to_json_pretty(document)));
  return document;
}

ProfileRegistryDto load_profile_registry_sync(const std::filesystem::path& path,
                                              SetAsideFiles* set_aside) {
  auto stored = load_registry(path, set_aside);
  if (!stored || !*stored) return {};
  return std::move(**stored);
}

base::Result<void> save_profile_registry_sync(const std::filesystem::path& path,
                                              const ProfileRegistryDto& registry,
                                              SetAsideFiles* set_aside) {
  auto text = base::json::to_json_pretty(registry);
  auto lock = file_write_lock(path);
  std::lock_guard guard(*lock);
  TRY(load_registry(path, set_aside));
  return write_whole(path, text);
}

base::Result<ProfileRegistryDto> update_profile_registry_sync(
    const std::filesystem::path& path, const std::function<void(ProfileRegistryDto&)>& change,
    SetAsideFiles* set_aside) {
  auto lock = file_write_lock(path);
  std::lock_guard guard(*lock);
  // A registry that could not be read is never replaced by what the change made of nothing.
  auto stored = TRY(load_registry(path, set_aside));
  ProfileRegistryDto registry;
  if (stored) registry = std::move(*stored);
  change(registry);
  TRY(write_whole(path, base::json::to_json_pretty(registry)));
  return registry;
}

}  // namespace varmello::profile
