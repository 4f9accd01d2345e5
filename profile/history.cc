/*
 * Keeps snapshots of a profile as files in a folder beside it. Recording hashes the content, can
 * stop when the newest snapshot has the same hash, then writes the new file and prunes the folder
 * under one mutex. The check for unchanged content finds the newest file by the number in its
 * name, while pruning and listing decode the files and go by the time stored inside. Those
 * decoding reads may move damaged files aside, so even listing can change the folder; loading a
 * single entry only reports the failure. Ids from callers go through sanitize_history_id before
 * they become part of a path.
 */
#include "profile/history.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <system_error>
#include <tuple>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/sha256.h"
#include "profile/make_folder_internal.h"
#include "profile/set_aside_files.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::profile {

namespace {

struct SnapshotFile {
  std::filesystem::path path;
  std::string stem;
  // Starts as the number in the file name; prune() replaces it with the envelope's created_at_ms
  // before sorting.
  std::uint64_t order_key = 0;
};

template <class T>
std::uint64_t list_length(const std::optional<std::vector<T>>& list) {
  // An absent table and an empty one both count as 0.
  return list ? list->size() : 0;
}

// The part of the stem before the first "_" as an unsigned number, 0 when it is not one.
std::uint64_t name_number(std::string_view stem) {
  // "1700000000000_push" gives 1700000000000. Without a "_", find returns npos and the whole stem
  // is taken.
  auto digits = stem.substr(0, stem.find('_'));
  // from_chars does not accept a leading "+", so it is removed first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both checks are needed: from_chars stops at the first non-digit without an error, so "12ab"
  // would pass as 12, and a number beyond 64 bits is reported through `error`. Either way the
  // result is 0, which sorts as the oldest.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::vector<SnapshotFile> snapshot_files(const std::filesystem::path& folder) {
  std::vector<SnapshotFile> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A folder that does not exist yet is no failure here: it simply holds no snapshots.
  if (error) return files;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto& path = it->path();
    // This also passes over files set aside earlier, whose names end in ".corrupt-<unix ms>" and
    // so have another extension.
    if (path.extension() != ".json") continue;
    auto stem = path.stem().string();
    if (!base::is_valid_utf8(stem)) continue;
    files.push_back({path, stem, name_number(stem)});
  }
  return files;
}

void sort_newest_first(std::vector<SnapshotFile>& files) {
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    // Equal numbers are settled by the stem, so the order does not depend on how the folder was
    // walked.
    return std::tie(a.order_key, a.stem) > std::tie(b.order_key, b.stem);
  });
}

// The snapshot, or none. A snapshot that does not decode is set aside (and added to
// `set_aside`): left in the folder it would drop out of the list unnoticed, and the pruning
// would delete it as the oldest.
std::optional<ProfileHistoryEnvelope> read_envelope(const std::filesystem::path& path,
                                                    SetAsideFiles* set_aside,
                                                    std::size_t* size = nullptr) {
  auto text = base::read_file(path);
  // A file that cannot be read is left where it is; only text that was read and does not decode is
  // set aside.
  if (!text) return std::nullopt;
  if (size) *size = text->size();
  if (!base::is_valid_utf8(*text)) {
    (void)set_aside_damaged(path, "stream did not contain valid UTF-8", set_aside);
    return std::nullopt;
  }
  auto envelope = base::json::read_json<ProfileHistoryEnvelope>(*text);
  if (!envelope) {
    (void)set_aside_damaged(path, envelope.error().message(), set_aside);
    return std::nullopt;
  }
  return std::move(*envelope);
}

// Makes the source usable in a file name: "profil mentés" becomes "profil-ment-s". Different
// sources can share a slug, as "a b" and "a-b" do.
std::string source_slug(std::string_view source) {
  std::string slug;
  std::size_t i = 0;
  while (i < source.size()) {
    unsigned char c = static_cast<unsigned char>(source[i]);
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    slug.push_back(kept ? static_cast<char>(c) : '-');
    // One "-" per character, however many bytes it takes.
    std::size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    // A character cut off at the end of the text can move `i` past size(), which the loop
    // condition allows for.
    i += length;
  }
  return slug;
}

// Recordings of this process take turns: the free id that one of them finds stays free until
// its file is in place.
std::mutex& history_write_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Goes by the time inside each envelope and not by the file name, so a renamed snapshot keeps its
// age.
void prune(const std::filesystem::path& folder, std::size_t keep) {
  auto files = snapshot_files(folder);
  for (auto& file : files) {
    auto envelope = read_envelope(file.path, nullptr);
    file.order_key = envelope ? envelope->created_at_ms : 0;
  }
  // What was set aside is not a snapshot any more: only the ones still in place count.
  std::erase_if(files, [](const SnapshotFile& file) {
    std::error_code error;
    // exists() also answers false when the state cannot be determined; such a file is neither
    // counted nor deleted.
    return !std::filesystem::exists(file.path, error);
  });
  sort_newest_first(files);
  // The files from index `keep` on are deleted: with 5 files and keep 3, those at 3 and 4. The
  // lower bound of 1 spares the newest when keep is 0.
  for (std::size_t i = std::max<std::size_t>(keep, 1); i < files.size(); ++i) {
    std::error_code ignored;
    // A failed removal does not fail the recording, whose snapshot is already written; the next
    // pruning meets the file again.
    std::filesystem::remove(files[i].path, ignored);
  }
}

}  // namespace

ProfileContentSummaryDto summarize_profile_content(const VuradProfileConfig& document) {
  const auto& sections = document.sections;
  ProfileContentSummaryDto summary;
  summary.workspaces = sections.workspaces.size();
  summary.installed_apps = sections.general.installed_apps.size();
  summary.hotlist = sections.hotlist.size();
  summary.locales = sections.locales.size();
  if (const auto& snapshot = sections.superapp_snapshot) {
    summary.projects = list_length(snapshot->projects);
    summary.notes = list_length(snapshot->notes);
    summary.agents = list_length(snapshot->agents);
    summary.drives = list_length(snapshot->drives);
    summary.contacts = list_length(snapshot->contacts);
    summary.talk_channels = list_length(snapshot->talk_channels);
    summary.talk_messages = list_length(snapshot->talk_messages);
    summary.automations = list_length(snapshot->automations);
    summary.remote_hosts = list_length(snapshot->remote_hosts);
    summary.clipboard_items = list_length(snapshot->clipboard_items);
  }
  // The counts are unsigned, so a plain subtraction would wrap to a huge number for a document
  // with no workspace.
  auto above = [](std::uint64_t count, std::uint64_t floor) {
    return count > floor ? count - floor : 0;
  };
  // For example 3 workspaces, 2 installed apps and 1 hotlist entry give 2 + 0 + 1 = 3.
  summary.total_items = above(summary.workspaces, 1) + above(summary.installed_apps, 2) +
                        summary.hotlist + summary.locales + summary.projects + summary.notes +
                        summary.agents + summary.drives + summary.contacts + summary.talk_channels +
                        summary.talk_messages + summary.automations + summary.remote_hosts +
                        summary.clipboard_items;
  return summary;
}

std::string profile_content_hash(const VuradProfileConfig& document) {
  // The etag is not part of the text, so a document in which only the etag changed counts as
  // unchanged.
  std::string text = "[" + base::json::to_json(document.sections) + "," +
                     base::json::to_json(document.sync_mask) + "]";
  auto digest = crypto::sha256(text);
  return crypto::to_hex(digest);
}

std::filesystem::path history_dir_for(const std::filesystem::path& profile_path) {
  // "/data/profile.json" gives "/data/history"; a bare "profile.json" has an empty parent and
  // gives "./history".
  auto parent = profile_path.parent_path();
  return (parent.empty() ? std::filesystem::path(".") : parent) / "history";
}

base::Result<std::optional<ProfileHistoryEntryDto>> record_profile_history_snapshot(
    const std::filesystem::path& profile_path, std::string_view source, std::string_view label,
    const VuradProfileConfig& document, SkipIfUnchanged skip, std::size_t keep) {
  auto folder = history_dir_for(profile_path);
  TRY(make_folder(folder));
  auto hash = profile_content_hash(document);
  if (skip == SkipIfUnchanged::yes) {
    auto files = snapshot_files(folder);
    sort_newest_first(files);
    if (!files.empty()) {
      auto newest = read_envelope(files.front().path, nullptr);
      // Only the newest snapshot is compared: recording contents A, B and A again stores three
      // files. A newest file that does not decode matches nothing, and the recording goes ahead.
      if (newest && newest->content_hash == hash) return std::optional<ProfileHistoryEntryDto>();
    }
  }
  ProfileHistoryEnvelope envelope;
  std::lock_guard lock(history_write_mutex());
  envelope.created_at_ms = base::unix_ms();
  const std::string slug = source_slug(source);
  envelope.id = std::to_string(envelope.created_at_ms) + "_" + slug;
  // A snapshot of the same source recorded in this millisecond keeps its file: the new one takes
  // the next millisecond whose id is free, so that no recording replaces another.
  std::error_code taken_error;
  // If "1000_push.json" is taken, the new snapshot becomes "1001_push" with created_at_ms 1001, so
  // the name and the stored time stay in step. Snapshots with different slugs may share a
  // millisecond.
  while (std::filesystem::exists(folder / (envelope.id + ".json"), taken_error)) {
    ++envelope.created_at_ms;
    envelope.id = std::to_string(envelope.created_at_ms) + "_" + slug;
  }
  // The source is stored in full here, since the slug in the id cannot be turned back into it.
  envelope.source = std::string(source);
  envelope.label = std::string(label);
  envelope.content_hash = hash;
  envelope.summary = summarize_profile_content(document);
  envelope.profile = document;
  auto text = base::json::to_json_pretty(envelope);
  // A snapshot may carry the vault's module tables (remote hosts with their access PINs):
  // owner-only, like the service's other files holding secrets.
  TRY(base::write_file_atomic(folder / (envelope.id + ".json"), text,
                              base::FileMode::private_0600));
  // Still under the lock, so recordings of this process do not prune the folder at the same time.
  prune(folder, keep);
  return std::optional<ProfileHistoryEntryDto>(ProfileHistoryEntryDto{
      .id = envelope.id,
      .created_at_ms = envelope.created_at_ms,
      .source = envelope.source,
      .label = envelope.label,
      .size_bytes = text.size(),
      .etag = document.etag,
      .has_superapp_snapshot = document.sections.superapp_snapshot.has_value(),
      .summary = envelope.summary,
  });
}

std::vector<ProfileHistoryEntryDto> list_profile_history(const std::filesystem::path& profile_path,
                                                         SetAsideFiles* set_aside) {
  std::vector<ProfileHistoryEntryDto> rows;
  for (const auto& file : snapshot_files(history_dir_for(profile_path))) {
    std::size_t text_size = 0;
    auto envelope = read_envelope(file.path, set_aside, &text_size);
    if (!envelope) continue;
    std::error_code error;
    // The file may disappear between the read and this call; the length of the text already read
    // then stands in for its size.
    auto size = std::filesystem::file_size(file.path, error);
    rows.push_back(
        {.id = envelope->id,
         .created_at_ms = envelope->created_at_ms,
         .source = envelope->source,
         .label = envelope->label,
         .size_bytes = error ? text_size : size,
         .etag = envelope->profile.etag,
         .has_superapp_snapshot = envelope->profile.sections.superapp_snapshot.has_value(),
         .summary = envelope->summary});
  }
  // Sorted by the decoded time, as the folder is walked in no particular order; the id settles
  // equal times.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(a.created_at_ms, a.id) > std::tie(b.created_at_ms, b.id);
  });
  return rows;
}

base::Result<std::string> sanitize_history_id(std::string_view id) {
  std::string trimmed(base::trim_white_space(id));
  // The id becomes part of a path. A separator such as "/" fails the character check below, and
  // ".." is refused wherever it stands, even in "a..b".
  bool valid = !trimmed.empty() && trimmed.find("..") == std::string::npos;
  for (char c : trimmed) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == '_';
    if (!allowed) valid = false;
  }
  if (!valid) {
    return base::Error::invalid("Érvénytelen profil előzmény azonosító: " + std::string(id));
  }
  return trimmed;
}

base::Result<ProfileHistoryEnvelope> load_profile_history_entry(
    const std::filesystem::path& profile_path, std::string_view id) {
  auto trimmed = TRY(sanitize_history_id(id));
  auto path = history_dir_for(profile_path) / (trimmed + ".json");
  std::error_code error;
  // A folder of that name, or a path whose state cannot be read, is answered as not found too.
  if (!std::filesystem::is_regular_file(path, error)) {
    return base::Error::not_found("A kért profil előzmény nem található: " + trimmed);
  }
  auto text = TRY(base::read_file(path));
  // A decoding error goes back to the caller, and the file stays in place under its name.
  return base::json::from_json<ProfileHistoryEnvelope>(text);
}

base::Result<bool> delete_profile_history_entry(const std::filesystem::path& profile_path,
                                                std::string_view id) {
  auto trimmed = TRY(sanitize_history_id(id));
  auto path = history_dir_for(profile_path) / (trimmed + ".json");
  std::error_code error;
  // Deleting the same id twice is no error: the second call finds no file and answers false.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::filesystem::remove(path, error);
  if (error) return base::Error::io(error.message());
  return true;
}

}  // namespace varmello::profile
