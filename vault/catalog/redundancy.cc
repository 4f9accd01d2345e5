/*
 * Builds a report on how many volumes hold each hashed content in the catalog, and a smaller
 * summary for a single hash. The report takes the database lock, loads what is known of volumes
 * and drives into a map, then walks the hashed files once, grouping them by hash and adding a
 * location for each new volume. The finished groups are classed by copy count, filtered, sorted
 * and cut to the limit, while the totals and the score still cover all of them. The summary asks
 * SQL for the distinct volumes instead, and weighs cloud copies differently from the report.
 */
#include "vault/catalog/redundancy.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/saturating.h"
#include "base/text.h"
#include "vault/catalog/catalog_text.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Upper bound on the items returned, whatever limit the caller asks for.
constexpr std::uint64_t kMaxSafetyItems = 250;

// What the report knows of one volume or drive.
struct VolInfo {
  std::string label;
  std::string mount_path;
  std::string host_name;
  bool is_cloud = false;
  bool is_removable = false;
};

// One content of the catalog.
struct HashAgg {
  std::string blake3;
  std::string name;
  std::string rel_path;
  // The largest size seen among the rows sharing this hash.
  std::uint64_t size = 0;
  // Guards locations: a volume adds a location the first time its id goes in here, so the two stay
  // equal in length and that length is the copy count.
  std::unordered_set<std::string> volume_ids;
  std::vector<AssetCopyLocationDto> locations;
};

// The rows the report reads: a catalog volume, a registered drive, one catalogued file, and a
// volume holding a content.
struct VolumeRow {
  std::string id;
  std::string label;
  std::string mount_path;
  bool is_cloud = false;
};
// The field names match the columns of the select that fills the record, so change both together.
VARMELLO_RECORD(VolumeRow, JREQ(id), JREQ(label), JREQ(mount_path), JREQ(is_cloud));

struct DriveRow {
  std::string id;
  std::string label;
  std::string last_mount_path;
  std::string last_device_name;
  bool is_removable = false;
  bool cloud_sync_opt_in = false;
};
VARMELLO_RECORD(DriveRow, JREQ(id), JREQ(label), JREQ(last_mount_path), JREQ(last_device_name),
                JREQ(is_removable), JREQ(cloud_sync_opt_in));

struct HashedFileRow {
  std::string volume_id;
  std::string rel_path;
  std::string name;
  std::int64_t size = 0;
  std::string blake3;
};
VARMELLO_RECORD(HashedFileRow, JREQ(volume_id), JREQ(rel_path), JREQ(name), JREQ(size),
                JREQ(blake3));

struct CopyVolumeRow {
  std::string id;
  bool is_cloud = false;
};
VARMELLO_RECORD(CopyVolumeRow, JREQ(id), JREQ(is_cloud));

// Volumes first, then drives filling in what their catalog volume lacks. A row that does not
// read is simply missing; a table whose pages do not read fails the report.
base::Result<std::unordered_map<std::string, VolInfo>> read_volume_information(
    db::Connection& connection) {
  std::unordered_map<std::string, VolInfo> info;
  // If a select cannot be prepared, its table is passed over and the report goes on without it.
  if (auto volumes = connection.prepare("SELECT id, label, mount_path, is_cloud FROM volumes")) {
    TRY(db::visit_readable_rows<VolumeRow>(*volumes, [&](VolumeRow row) {
      info[row.id] =
          VolInfo{std::move(row.label), std::move(row.mount_path), "", row.is_cloud, false};
    }));
  }
  if (auto drives = connection.prepare(
          "SELECT id, label, last_mount_path, last_device_name, is_removable, cloud_sync_opt_in "
          "FROM drives")) {
    TRY(db::visit_readable_rows<DriveRow>(*drives, [&](DriveRow row) {
      auto known = info.find(row.id);
      if (known == info.end()) {
        // A drive with no catalog volume still becomes an entry, with its cloud opt-in standing in
        // for the cloud flag.
        info[row.id] =
            VolInfo{std::move(row.label), std::move(row.last_mount_path),
                    std::move(row.last_device_name), row.cloud_sync_opt_in, row.is_removable};
        return;
      }
      VolInfo& volume = known->second;
      // The catalog's own label and path win; the drive's are used where those are blank. The host
      // name starts empty for a catalog volume, so it can come from nowhere but the drive row.
      if (is_blank(volume.label)) volume.label = std::move(row.label);
      if (is_blank(volume.mount_path)) volume.mount_path = std::move(row.last_mount_path);
      if (is_blank(volume.host_name)) volume.host_name = std::move(row.last_device_name);
      volume.is_removable = row.is_removable;
      // Either table can mark the volume as cloud, and neither can clear the mark.
      volume.is_cloud = volume.is_cloud || row.cloud_sync_opt_in;
    }));
  }
  return info;
}

// A failed or negative count becomes 0 and does not fail the report.
std::uint64_t count_or_zero(db::Connection& connection, std::string_view sql) {
  auto count = connection.query_int64(sql);
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

// Names are compared after trimming and blanks are ignored, so "nas", " nas" and "" make one host.
// Case still matters: "NAS" and "nas" make two.
std::size_t distinct_hosts_of(const auto& host_names) {
  std::set<std::string> hosts;
  for (const std::string& host : host_names) {
    const std::string_view trimmed = base::trim_white_space(host);
    if (!trimmed.empty()) hosts.emplace(trimmed);
  }
  return hosts.size();
}

// Expects a filter already put through normalize_safety_filter; whatever is not one of the three
// names is treated as red. The thresholds must agree with safety_class_for_copy_count and with the
// counting loop in asset_safety_report.
bool passes_filter(std::string_view filter, std::size_t copy_count) {
  if (filter == "all") return true;
  if (filter == "yellow") return copy_count == 2;
  if (filter == "green") return copy_count >= 3;
  return copy_count <= 1;
}

AssetSafetyItemDto item_of(HashAgg& content) {
  AssetSafetyItemDto item;
  item.blake3_short = content.blake3.substr(0, 16);
  item.name = content.name;
  item.rel_path = content.rel_path;
  item.size = content.size;
  item.copy_count = static_cast<std::uint32_t>(content.locations.size());
  item.redundancy = std::string(safety_class_for_copy_count(item.copy_count));
  std::vector<std::string> hosts;
  for (const AssetCopyLocationDto& location : content.locations) {
    if (location.is_cloud) item.has_offsite = true;
    hosts.push_back(location.host_name);
  }
  // Without a cloud copy, copies under two different host names also count as offsite. Two drives
  // on one host do not.
  if (!item.has_offsite) item.has_offsite = distinct_hosts_of(hosts) >= 2;
  item.locations = content.locations;
  return item;
}

}  // namespace

// An absent filter and an unknown word both give "red". Case and surrounding space do not matter,
// so " Safe " gives "green".
std::string normalize_safety_filter(const std::optional<std::string>& filter) {
  const std::string text = base::ascii_lowercase(base::trim_white_space(filter.value_or("red")));
  if (text == "all") return "all";
  if (text == "yellow" || text == "2") return "yellow";
  if (text == "green" || text == "3" || text == "safe") return "green";
  return "red";
}

std::string_view safety_class_for_copy_count(std::uint32_t copy_count) {
  if (copy_count >= 3) return "green_3_plus";
  if (copy_count == 2) return "yellow_2_copies";
  return "red_1_copy";
}

// Up to 60 points come from copies, with a two-copy content worth half, and 20 from each rule met.
// With 4 contents, 1 yellow, 1 green and both rules met, that is 1.5 / 4 * 60 = 22.5, plus 40,
// rounded from 62.5 to 63.
SafetyScore safety_score(std::uint64_t unique, std::uint64_t yellow, std::uint64_t green,
                         bool rule_2_media_ok, bool rule_1_offsite_ok) {
  // Keeps the divisions below from dividing by zero when nothing is hashed.
  if (unique == 0) return {};
  const double u = static_cast<double>(unique);
  SafetyScore score;
  // Scaling by 1000 before rounding keeps one decimal: 1 green of 3 gives 333 and then 33.3.
  score.rule_3_copies_pct = std::round(static_cast<double>(green) / u * 1000.0) / 10.0;
  double points = (static_cast<double>(yellow) * 0.5 + static_cast<double>(green)) / u * 60.0;
  if (rule_2_media_ok) points += 20.0;
  if (rule_1_offsite_ok) points += 20.0;
  score.overall_score = static_cast<std::uint8_t>(std::clamp(std::round(points), 0.0, 100.0));
  return score;
}

base::Result<AssetSafetyReportDto> asset_safety_report(VaultManager& vault,
                                                       const std::optional<std::string>& filter,
                                                       std::uint64_t limit) {
  AssetSafetyReportDto report;
  report.filter = normalize_safety_filter(filter);
  // A limit of 0 becomes 1.
  limit = std::clamp<std::uint64_t>(limit, 1, kMaxSafetyItems);

  // The lock must outlive the connection reference and the statement below, so it stays in scope
  // until the report is done.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  const std::unordered_map<std::string, VolInfo> volumes = TRY(read_volume_information(connection));

  report.total_files = count_or_zero(connection, "SELECT COUNT(*) FROM entries WHERE is_dir = 0");
  report.total_hashed_files = count_or_zero(
      connection, "SELECT COUNT(*) FROM entries WHERE is_dir = 0 AND blake3 IS NOT NULL");
  // The counts are unsigned and a failed one reads as 0, so a plain subtraction could wrap to a
  // huge number.
  report.unhashed_files = report.total_files > report.total_hashed_files
                              ? report.total_files - report.total_hashed_files
                              : 0;

  std::vector<HashAgg> contents;
  std::unordered_map<std::string, std::size_t> content_index;
  std::unordered_set<std::string> volumes_with_files;
  // One pass over the table in its own order: a content's first row names it.
  db::Statement rows = TRY(connection.prepare(
      "SELECT volume_id, rel_path, name, size, blake3 FROM entries NOT INDEXED WHERE is_dir = 0 "
      "AND blake3 IS NOT NULL"));
  TRY(db::visit_readable_rows<HashedFileRow>(rows, [&](HashedFileRow row) {
    if (is_blank(row.blake3)) return;
    volumes_with_files.insert(row.volume_id);
    // The index is taken before the push, so it equals the position the new content is about to
    // get. For a known hash try_emplace leaves the stored index alone.
    auto [at, inserted] = content_index.try_emplace(row.blake3, contents.size());
    if (inserted) {
      contents.push_back(HashAgg{row.blake3,
                                 std::move(row.name),
                                 std::move(row.rel_path),
                                 static_cast<std::uint64_t>(row.size),
                                 {},
                                 {}});
    }
    HashAgg& content = contents[at->second];
    content.size = std::max(content.size, static_cast<std::uint64_t>(row.size));
    // More files with the same content on one volume are not more copies: two on volume A and one
    // on volume B make 2 copies, which is yellow.
    if (!content.volume_ids.insert(row.volume_id).second) return;
    AssetCopyLocationDto location;
    location.volume_id = row.volume_id;
    if (auto known = volumes.find(row.volume_id); known != volumes.end()) {
      location.volume_label = known->second.label;
      location.mount_path = known->second.mount_path;
      location.host_name = known->second.host_name;
      location.is_cloud = known->second.is_cloud;
      location.is_removable = known->second.is_removable;
    } else {
      // A volume found in neither table is labelled with its id and has no host, but it still
      // counts as a copy.
      location.volume_label = row.volume_id;
    }
    content.locations.push_back(std::move(location));
  }));

  for (HashAgg& content : contents) {
    const std::size_t copies = content.locations.size();
    if (copies >= 3) {
      ++report.green_files;
      base::saturating_accumulate(report.green_bytes, content.size);
    } else if (copies == 2) {
      ++report.yellow_files;
      base::saturating_accumulate(report.yellow_bytes, content.size);
    } else {
      ++report.red_files;
      base::saturating_accumulate(report.red_bytes, content.size);
    }
    if (passes_filter(report.filter, copies)) report.items.push_back(item_of(content));
  }
  report.unique_content_hashes = report.red_files + report.yellow_files + report.green_files;
  // Largest first, then by name; full ties keep the order in which the contents were first met.
  // Sorting has to come before the cut, so that the limit drops the smallest.
  std::stable_sort(report.items.begin(), report.items.end(),
                   [](const AssetSafetyItemDto& a, const AssetSafetyItemDto& b) {
                     if (a.size != b.size) return a.size > b.size;
                     return a.name < b.name;
                   });
  if (report.items.size() > limit) report.items.resize(limit);

  std::vector<std::string> hosts;
  // Covers known volumes whether or not they hold hashed files.
  for (const auto& [id, volume] : volumes) {
    if (volume.is_cloud) ++report.offsite_or_cloud_volumes;
    hosts.push_back(volume.host_name);
  }
  report.distinct_hosts = distinct_hosts_of(hosts);
  const std::uint64_t with_files = volumes_with_files.size();
  const std::uint64_t known = volumes.size();
  report.total_volumes = std::max(with_files, known);
  // Volumes holding hashed files are the media that count; the known volumes stand in when there
  // are none.
  report.distinct_media_count = with_files != 0 ? with_files : known;
  report.rule_2_media_ok = report.distinct_media_count >= 2;
  report.rule_1_offsite_ok = report.offsite_or_cloud_volumes != 0 || report.distinct_hosts >= 2;
  const SafetyScore score =
      safety_score(report.unique_content_hashes, report.yellow_files, report.green_files,
                   report.rule_2_media_ok, report.rule_1_offsite_ok);
  report.rule_3_copies_pct = score.rule_3_copies_pct;
  report.overall_score = score.overall_score;
  return report;
}

base::Result<CatalogCopySummary> catalog_copy_summary(VaultManager& vault,
                                                      std::string_view blake3) {
  CatalogCopySummary summary;
  if (base::trim_white_space(blake3).empty()) return summary;
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // DISTINCT makes several files on one volume a single copy. The join leaves out entries whose
  // volume has no row in volumes, and drives are not consulted here.
  db::Statement rows = TRY(lock.connection().prepare(
      "SELECT DISTINCT v.id, v.is_cloud FROM entries e JOIN volumes v ON v.id = e.volume_id "
      "WHERE e.blake3 = ?1"));
  TRY(rows.bind(1, blake3));
  TRY(db::visit_readable_rows<CopyVolumeRow>(rows, [&](CopyVolumeRow row) {
    ++summary.copy_count;
    if (row.is_cloud) summary.has_cloud = true;
  }));
  // Unlike in the report, green needs a cloud copy as well: three local copies stay yellow, and a
  // single cloud copy is already yellow. With no copies the summary keeps its default level.
  if (summary.copy_count >= 3 && summary.has_cloud) {
    summary.redundancy = core::RedundancyLevel::green_three_plus;
  } else if (summary.copy_count >= 2 || summary.has_cloud) {
    summary.redundancy = core::RedundancyLevel::yellow_two_copies;
  } else if (summary.copy_count == 1) {
    summary.redundancy = core::RedundancyLevel::red_one_copy;
  }
  return summary;
}

}  // namespace varmello::vault
