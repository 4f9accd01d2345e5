#include "vault/drives/drive_details.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "vault/db/record_rows.h"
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

// Runs a list statement for the drive and reads each row as a T: a row that cannot be read is
// skipped, a failed step ends the list. Preparing or binding fails the call.
template <class T>
base::Result<std::vector<T>> read_list(db::Connection& connection, std::string_view sql,
                                       std::string_view drive_id) {
  db::Statement rows = TRY(connection.prepare(sql));
  TRY(rows.bind(1, drive_id));
  std::vector<T> out;
  TRY(db::visit_readable_rows<T>(rows, [&](T row) { out.push_back(std::move(row)); }));
  return out;
}

// One file of the drive, as its size tally reads it.
struct TalliedFile {
  std::string rel_path;
  std::int64_t size = 0;
  std::string extension;
};
VARMELLO_RECORD(TalliedFile, JREQ(rel_path), JREQ(size), JREQ(extension));

struct DriveId {
  std::string id;
};
VARMELLO_RECORD(DriveId, JREQ(id));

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
  TRY(db::visit_readable_rows<TalliedFile>(rows, [&](const TalliedFile& file) {
    const std::size_t slash = file.rel_path.find('/');
    Tally& folder = folders[slash == std::string::npos ? "/" : file.rel_path.substr(0, slash)];
    Tally& category = categories[categorize_extension(file.extension)];
    for (Tally* tally : {&folder, &category}) {
      ++tally->file_count;
      tally->total_bytes += static_cast<std::uint64_t>(file.size);
    }
  }));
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
      const db::RowReader<DriveId> reader(*lookup);
      for (const DetectedHardwareDrive& drive : detected) {
        if (!lookup->reset() || !lookup->bind_all(drive.hardware_fingerprint, drive.mount_path)) {
          continue;
        }
        if (!TRY(lookup->step())) continue;
        if (auto known = reader.read()) online_ids.insert(std::move(known->id));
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
      "?1 AND is_dir = 0 ORDER BY size DESC, rowid ASC LIMIT " +
          std::to_string(kLargestFiles),
      drive_id));
  TRY(tally_files(connection, drive_id, detail));
  detail.sightings = TRY(read_list<DriveSightingDto>(
      connection,
      "SELECT id, drive_id, device_name, os, user_sub, user_label, mount_path, seen_at_ms, "
      "was_wiped_or_reformatted FROM drive_sightings WHERE drive_id = ?1 ORDER BY seen_at_ms DESC, "
      "rowid DESC LIMIT 50",
      drive_id));
  detail.snapshots = TRY(read_list<DriveSnapshotDto>(
      connection,
      "SELECT id, drive_id, device_name, user_sub, scanned_at_ms, file_count, folder_count, "
      "total_bytes, added_count, modified_count, deleted_count, renamed_count, bitrot_count FROM "
      "drive_snapshots WHERE drive_id = ?1 ORDER BY scanned_at_ms DESC, rowid DESC LIMIT 30",
      drive_id));
  detail.change_events = TRY(read_list<DriveChangeEventDto>(
      connection,
      "SELECT id, snapshot_id, drive_id, event_type, rel_path, old_rel_path, size, old_blake3, "
      "new_blake3, detected_at_ms FROM drive_change_events WHERE drive_id = ?1 ORDER BY "
      "detected_at_ms DESC, rowid DESC LIMIT 200",
      drive_id));
  return detail;
}

}  // namespace varmello::vault
