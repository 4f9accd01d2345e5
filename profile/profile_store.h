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
#include "profile/set_aside_files.h"

namespace varmello::profile {

// The lock that orders the writers of `path` (one per file for the whole process).
std::shared_ptr<std::mutex> file_write_lock(const std::filesystem::path& path);

// Damaged files: a present file that is not UTF-8 or does not decode is set aside as
// "<name>.corrupt-<unix ms>" (with a warning) before anything else happens to it, and its copy
// added to `set_aside` when given; it then reads as missing. A file that is present and cannot
// be read (or could not be set aside) is never written over: the writers below fail instead.

// The stored document, or none when the file is missing, unreadable or not a document.
std::optional<VuradProfileConfig> read_profile_file(const std::filesystem::path& path,
                                                    SetAsideFiles* set_aside = nullptr);
// The stored document, or VuradProfileConfig::fresh().
VuradProfileConfig read_profile_file_or_fresh(const std::filesystem::path& path,
                                              SetAsideFiles* set_aside = nullptr);

// Writes the document (pretty) under the file's lock, creating the parent folder.
base::Result<void> save_profile_file(const std::filesystem::path& path,
                                     const VuradProfileConfig& document,
                                     SetAsideFiles* set_aside = nullptr);

// Read-modify-write under the file's lock: the stored document (or a fresh one when it is
// missing or was set aside) is handed to `change`; when it succeeds the result is saved and
// returned. Nothing is written otherwise, nor over a file that could not be read.
base::Result<VuradProfileConfig> update_profile_file(
    const std::filesystem::path& path,
    const std::function<base::Result<void>(VuradProfileConfig&)>& change,
    SetAsideFiles* set_aside = nullptr);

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

// The registry, or the empty one when the file is missing, unreadable or invalid (an invalid
// one is set aside, as above).
ProfileRegistryDto load_profile_registry_sync(const std::filesystem::path& path,
                                              SetAsideFiles* set_aside = nullptr);
base::Result<void> save_profile_registry_sync(const std::filesystem::path& path,
                                              const ProfileRegistryDto& registry,
                                              SetAsideFiles* set_aside = nullptr);
// Read-modify-write of the registry under its file's lock: the changed registry as saved, or
// the error of the save. A registry file that could not be read is left as it is and its error
// answered: the change is not made of nothing over it.
base::Result<ProfileRegistryDto> update_profile_registry_sync(
    const std::filesystem::path& path, const std::function<void(ProfileRegistryDto&)>& change,
    SetAsideFiles* set_aside = nullptr);

}  // namespace varmello::profile
