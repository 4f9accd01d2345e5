#pragma once
// Reading and writing profile files and the account registry. Every write of one file is
// serialised by a lock per path, shared by every caller in the process (routes, background
// writers), and replaces the file whole (temporary sibling, then rename), so a reader never
// sees half a file and two read-modify-write cycles never lose each other's change.
//
//   // Merge something into one section of the active profile:
//   auto saved = update_profile_file(path, [&](VuradProfileConfig& profile) {
//     profile.sections.transfer_states = merge(...);
//     return base::Result<void>();
//   });
//
// Blocking file work: callers run these on the blocking pool.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json_describe.h"
#include "base/result.h"
#include "profile/profile_document.h"

namespace varmello::profile {

// The lock that orders the writers of `path` (one per file for the whole process).
std::shared_ptr<std::mutex> file_write_lock(const std::filesystem::path& path);

// The stored document, or none when the file is missing, unreadable or not a document.
std::optional<VuradProfileConfig> read_profile_file(const std::filesystem::path& path);
// The stored document, or VuradProfileConfig::fresh().
VuradProfileConfig read_profile_file_or_fresh(const std::filesystem::path& path);

// Writes the document (pretty) under the file's lock, creating the parent folder.
base::Result<void> save_profile_file(const std::filesystem::path& path,
                                     const VuradProfileConfig& document);

// Read-modify-write under the file's lock: the stored document (or a fresh one) is handed to
// `change`; when it succeeds the result is saved and returned. Nothing is written otherwise.
base::Result<VuradProfileConfig> update_profile_file(
    const std::filesystem::path& path,
    const std::function<base::Result<void>(VuradProfileConfig&)>& change);

struct LocalProfileEntry {
  std::string sub;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> preferred_username;
  std::optional<std::string> picture;
  std::optional<bool> email_verified;
  std::uint64_t last_seen_ms = 0;
  std::string device_name;
  std::optional<std::string> known_contact_note;
};
VARMELLO_RECORD(LocalProfileEntry, JREQ(sub), JDEF(name), JDEF(email), JDEF(preferred_username),
                JDEF(picture), JDEF(email_verified), JDEF(last_seen_ms), JDEF(device_name),
                JDEF(known_contact_note));

struct DriveAccessLogEntry {
  std::uint64_t timestamp_ms = 0;
  std::string user_sub;
  std::string user_label;
  std::string device_name;
  std::string drive_label;
  std::string mount_path;
  std::string action;
};
VARMELLO_RECORD(DriveAccessLogEntry, JREQ(timestamp_ms), JREQ(user_sub), JREQ(user_label),
                JREQ(device_name), JREQ(drive_label), JREQ(mount_path), JREQ(action));

struct ProfileRegistryDto {
  std::optional<std::string> active_sub;
  std::vector<LocalProfileEntry> profiles;
  std::vector<DriveAccessLogEntry> drive_access_log;  // newest first
};
VARMELLO_RECORD(ProfileRegistryDto, JDEF(active_sub), JDEF(profiles), JDEF(drive_access_log));

// The registry, or the empty one when the file is missing, unreadable or invalid.
ProfileRegistryDto load_profile_registry_sync(const std::filesystem::path& path);
base::Result<void> save_profile_registry_sync(const std::filesystem::path& path,
                                              const ProfileRegistryDto& registry);
// Read-modify-write of the registry under its file's lock; a failed save is ignored (the
// changed registry is answered all the same).
ProfileRegistryDto update_profile_registry_sync(
    const std::filesystem::path& path, const std::function<void(ProfileRegistryDto&)>& change);

}  // namespace varmello::profile
