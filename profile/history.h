#pragma once
// The rolling history of a profile: one pretty JSON envelope per snapshot in the "history"
// folder beside the profile file, named "<created_at_ms>_<source slug>.json", holding a full
// copy of the document, its content summary and a content hash (SHA-256 of the compact
// [sections, sync_mask]). Each recording prunes the folder to the newest `keep` snapshots.
// Blocking file work: callers run these on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_describe.h"
#include "base/result.h"
#include "profile/profile_document.h"
#include "profile/set_aside_files.h"

namespace varmello::profile {

struct ProfileContentSummaryDto {
  std::uint64_t workspaces = 0;
  std::uint64_t installed_apps = 0;
  std::uint64_t hotlist = 0;
  std::uint64_t locales = 0;
  std::uint64_t projects = 0;
  std::uint64_t notes = 0;
  std::uint64_t agents = 0;
  std::uint64_t drives = 0;
  std::uint64_t contacts = 0;
  std::uint64_t talk_channels = 0;
  std::uint64_t talk_messages = 0;
  std::uint64_t automations = 0;
  std::uint64_t remote_hosts = 0;
  std::uint64_t clipboard_items = 0;
  std::uint64_t total_items = 0;
  friend bool operator==(const ProfileContentSummaryDto&,
                         const ProfileContentSummaryDto&) = default;
};
VARMELLO_RECORD(ProfileContentSummaryDto, JREQ(workspaces), JREQ(installed_apps), JREQ(hotlist),
                JREQ(locales), JREQ(projects), JREQ(notes), JREQ(agents), JREQ(drives),
                JREQ(contacts), JREQ(talk_channels), JREQ(talk_messages), JREQ(automations),
                JREQ(remote_hosts), JREQ(clipboard_items), JREQ(total_items));

struct ProfileHistoryEnvelope {
  std::string id;
  std::uint64_t created_at_ms = 0;
  std::string source;
  std::string label;
  std::string content_hash;
  ProfileContentSummaryDto summary;
  VuradProfileConfig profile;
};
VARMELLO_RECORD(ProfileHistoryEnvelope, JREQ(id), JREQ(created_at_ms), JREQ(source), JREQ(label),
                JREQ(content_hash), JREQ(summary), JREQ(profile));

struct ProfileHistoryEntryDto {
  std::string id;
  std::uint64_t created_at_ms = 0;
  std::string source;
  std::string label;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> etag;
  bool has_superapp_snapshot = false;
  ProfileContentSummaryDto summary;
};
VARMELLO_RECORD(ProfileHistoryEntryDto, JREQ(id), JREQ(created_at_ms), JREQ(source), JREQ(label),
                JREQ(size_bytes), JREQ(etag), JREQ(has_superapp_snapshot), JREQ(summary));

// The counts of what a document holds; `total_items` leaves out the seeded default workspace and
// the two default apps.
ProfileContentSummaryDto summarize_profile_content(const VuradProfileConfig& document);
// Lower-case hexadecimal SHA-256 of the compact [sections, sync_mask].
std::string profile_content_hash(const VuradProfileConfig& document);

std::filesystem::path history_dir_for(const std::filesystem::path& profile_path);

enum class SkipIfUnchanged { no, yes };

// Writes one snapshot and prunes the folder to `keep` (0 acts as 1). With SkipIfUnchanged::yes
// and the newest snapshot holding the same content hash, writes nothing and answers none.
base::Result<std::optional<ProfileHistoryEntryDto>> record_profile_history_snapshot(
    const std::filesystem::path& profile_path, std::string_view source, std::string_view label,
    const VuradProfileConfig& document, SkipIfUnchanged skip, std::size_t keep);

// Newest first; an unreadable folder or file is left out. A snapshot that does not decode is
// set aside as "<name>.corrupt-<unix ms>" with a warning (its copy added to `set_aside`); the
// pruning of a recording sets such files aside too, rather than deleting them.
std::vector<ProfileHistoryEntryDto> list_profile_history(const std::filesystem::path& profile_path,
                                                         SetAsideFiles* set_aside = nullptr);

base::Result<ProfileHistoryEnvelope> load_profile_history_entry(
    const std::filesystem::path& profile_path, std::string_view id);

// The trimmed id when it is safe as a file stem, else
// "Érvénytelen profil előzmény azonosító: {id}" with the id as received.
base::Result<std::string> sanitize_history_id(std::string_view id);

// Deletes one snapshot: true when a file was deleted, false when there was none.
base::Result<bool> delete_profile_history_entry(const std::filesystem::path& profile_path,
                                                std::string_view id);

}  // namespace varmello::profile
