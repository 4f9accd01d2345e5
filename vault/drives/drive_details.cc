#include "vault/drives/drive_details.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "vault/db/sqlite.h"
#include "vault/drives/drive_summaries.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

struct Category {
  std::string_view label;
  std::initializer_list<std::string_view> extensions;
};

const std::array<Category, 6> kCategories = {{
    {"Képek / Fotók",
     {"jpg", "jpeg", "png", "gif", "webp", "heic", "tiff", "raw", "cr2", "cr3", "nef", "arw", "dng",
      "svg", "bmp"}},
    {"Videók", {"mp4", "mov", "mkv", "avi", "m4v", "mxf", "webm", "prores"}},
    {"Hang / Zene", {"mp3", "wav", "flac", "aac", "ogg", "m4a", "aiff"}},
    {"Dokumentumok",
     {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "md", "csv", "rtf", "pages",
      "numbers"}},
    {"Archívumok & Telepítők",
     {"zip", "tar", "gz", "7z", "rar", "dmg", "iso", "apk", "exe", "deb"}},
    {"Kód & Adat",
     {"c", "rs", "ts", "tsx", "js", "jsx", "py", "go", "kt", "sh", "java", "cpp", "json", "yaml",
      "yml", "toml", "html", "css", "sql"}},
}};
constexpr std::string_view kOtherCategory = "Egyéb";

constexpr int kLargestFiles = 50;
constexpr std::size_t kLargestFolders = 25;

struct Tally {
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
};

// Runs a list statement for the drive and reads each row with `read`: a row that cannot be read
// is skipped, a failed step ends the list. Preparing or binding fails the call.
template <class T>
base::Result<std::vector<T>> read_list(db::Connection& connection, std::string_view sql,
                                       std::string_view drive_id,
                                       const std::function<base::Result<T>(db::Statement&)>& read) {
  db::Statement rows = TRY(connection.prepare(sql));
  TRY(rows.bind(1, drive_id));
  std::vector<T> out;
  while (rows.step().value_or(false)) {
    if (auto value = read(rows)) out.push_back(std::move(*value));
  }
  return out;
}

std::uint64_t u64(std::int64_t value) { return static_cast<std::uint64_t>(value); }

base::Result<LargestFileDto> read_largest_file(db::Statement& row) {
  LargestFileDto file;
  file.name = TRY(row.column_text(0));
  file.rel_path = TRY(row.column_text(1));
  file.size = u64(TRY(row.column_int64(2)));
  file.modified_ms = u64(TRY(row.column_int64(3)));
  file.extension = TRY(row.column_text(4));
  if (!row.column_is_null(5)) file.blake3 = TRY(row.column_text(5));
  return file;
}

base::Result<DriveSightingDto> read_sighting(db::Statement& row) {
  DriveSightingDto s;
  s.id = TRY(row.column_text(0));
  s.drive_id = TRY(row.column_text(1));
  s.device_name = TRY(row.column_text(2));
  s.os = TRY(row.column_text(3));
  s.user_sub = TRY(row.column_text(4));
  s.user_label = TRY(row.column_text(5));
  s.mount_path = TRY(row.column_text(6));
  s.seen_at_ms = u64(TRY(row.column_int64(7)));
  s.was_wiped_or_reformatted = TRY(row.column_int64(8)) != 0;
  return s;
}

base::Result<DriveSnapshotDto> read_snapshot(db::Statement& row) {
  DriveSnapshotDto s;
  s.id = TRY(row.column_text(0));
  s.drive_id = TRY(row.column_text(1));
  s.device_name = TRY(row.column_text(2));
  s.user_sub = TRY(row.column_text(3));
  std::uint64_t* counts[] = {&s.scanned_at_ms, &s.file_count,    &s.folder_count,
                             &s.total_bytes,   &s.added_count,   &s.modified_count,
                             &s.deleted_count, &s.renamed_count, &s.bitrot_count};
  for (int i = 0; i < 9; ++i) *counts[i] = u64(TRY(row.column_int64(4 + i)));
  return s;
}

base::Result<DriveChangeEventDto> read_change_event(db::Statement& row) {
  DriveChangeEventDto e;
  e.id = TRY(row.column_text(0));
  e.snapshot_id = TRY(row.column_text(1));
  e.drive_id = TRY(row.column_text(2));
  e.event_type = TRY(row.column_text(3));
  e.rel_path = TRY(row.column_text(4));
  e.old_rel_path = TRY(row.column_text(5));
  e.size = u64(TRY(row.column_int64(6)));
  e.old_blake3 = TRY(row.column_text(7));
  e.new_blake3 = TRY(row.column_text(8));
  e.detected_at_ms = u64(TRY(row.column_int64(9)));
  return e;
}

template <class T>
void sort_by_bytes(std::vector<T>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const T& a, const T& b) { return a.total_bytes > b.total_bytes; });
}

base::Result<void> tally_files(db::Connection& connection, std::string_view drive_id,
                               DriveDetailDto& detail) {
  std::unordered_map<std::string, Tally> folders;
  std::unordered_map<std::string_view, Tally> categories;
  db::Statement rows = TRY(connection.prepare(
      "SELECT rel_path, size, extension FROM entries WHERE volume_id = ?1 AND is_dir = 0"));
  TRY(rows.bind(1, drive_id));
  while (rows.step().value_or(false)) {
    auto rel_path = rows.column_text(0);
    auto size = rows.column_int64(1);
    auto extension = rows.column_text(2);
    if (!rel_path || !size || !extension) continue;
    const std::size_t slash = rel_path->find('/');
    Tally& folder = folders[slash == std::string::npos ? "/" : rel_path->substr(0, slash)];
    Tally& category = categories[categorize_extension(*extension)];
    for (Tally* tally : {&folder, &category}) {
      ++tally->file_count;
      tally->total_bytes += u64(*size);
    }
  }
  for (const auto& [key, tally] : folders) {
    detail.largest_folders.push_back({key, tally.file_count, tally.total_bytes});
  }
  sort_by_bytes(detail.largest_folders);
  if (detail.largest_folders.size() > kLargestFolders) {
    detail.largest_folders.resize(kLargestFolders);
  }
  for (const auto& [label, tally] : categories) {
    detail.type_breakdown.push_back({std::string(label), tally.file_count, tally.total_bytes});
  }
  sort_by_bytes(detail.type_breakdown);
  return base::ok();
}

}  // namespace

std::string_view categorize_extension(std::string_view extension) {
  const std::string lowered = base::ascii_lowercase(extension);
  for (const Category& category : kCategories) {
    for (std::string_view known : category.extensions) {
      if (lowered == known) return category.label;
    }
  }
  return kOtherCategory;
}

base::Result<DriveDetailDto> get_drive_details_for_host(VaultManager& vault,
                                                        std::string_view drive_id,
                                                        std::string_view host) {
  return get_drive_details_for_host(vault, drive_id, host, system_hardware_probe());
}

base::Result<DriveDetailDto> get_drive_details_for_host(VaultManager& vault,
                                                        std::string_view drive_id,
                                                        std::string_view host,
                                                        const HardwareProbe& probe) {
  const std::vector<DetectedHardwareDrive> detected = probe();
  std::set<std::string> online_ids;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    auto lookup = lock.connection().prepare(
        "SELECT id FROM drives WHERE hardware_fingerprint = ?1 OR last_mount_path = ?2 LIMIT 1");
    if (lookup) {
      for (const DetectedHardwareDrive& drive : detected) {
        if (!lookup->reset() || !lookup->bind_all(drive.hardware_fingerprint, drive.mount_path)) {
          continue;
        }
        if (!lookup->step().value_or(false)) continue;
        if (auto id = lookup->column_text(0)) online_ids.insert(std::move(*id));
      }
    }
  }
  auto summary = TRY(find_drive_summary(vault, drive_id, host, online_ids));
  if (!summary) return base::Error::not_found("Drive not found");

  DriveDetailDto detail;
  detail.summary = std::move(*summary);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  detail.largest_files = TRY(read_list<LargestFileDto>(
      connection,
      "SELECT name, rel_path, size, modified_ms, extension, blake3 FROM entries WHERE volume_id = "
      "?1 AND is_dir = 0 ORDER BY size DESC LIMIT " +
          std::to_string(kLargestFiles),
      drive_id, read_largest_file));
  TRY(tally_files(connection, drive_id, detail));
  detail.sightings = TRY(read_list<DriveSightingDto>(
      connection,
      "SELECT id, drive_id, device_name, os, user_sub, user_label, mount_path, seen_at_ms, "
      "was_wiped_or_reformatted FROM drive_sightings WHERE drive_id = ?1 ORDER BY seen_at_ms DESC "
      "LIMIT 50",
      drive_id, read_sighting));
  detail.snapshots = TRY(read_list<DriveSnapshotDto>(
      connection,
      "SELECT id, drive_id, device_name, user_sub, scanned_at_ms, file_count, folder_count, "
      "total_bytes, added_count, modified_count, deleted_count, renamed_count, bitrot_count FROM "
      "drive_snapshots WHERE drive_id = ?1 ORDER BY scanned_at_ms DESC LIMIT 30",
      drive_id, read_snapshot));
  detail.change_events = TRY(read_list<DriveChangeEventDto>(
      connection,
      "SELECT id, snapshot_id, drive_id, event_type, rel_path, old_rel_path, size, old_blake3, "
      "new_blake3, detected_at_ms FROM drive_change_events WHERE drive_id = ?1 ORDER BY "
      "detected_at_ms DESC LIMIT 200",
      drive_id, read_change_event));
  return detail;
}

}  // namespace varmello::vault
