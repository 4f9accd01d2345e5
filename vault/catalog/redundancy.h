#pragma once
// Copy redundancy: how many distinct volumes hold each content of the catalog, the 3-2-1
// backup safety report built from it, and the copy summary of a single content.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/listing.h"

namespace varmello::vault {

class VaultManager;

struct AssetCopyLocationDto {
  std::string volume_id;
  std::string volume_label;
  std::string mount_path;
  std::string host_name;
  bool is_cloud = false;
  bool is_removable = false;
};
VARMELLO_RECORD(AssetCopyLocationDto, JREQ(volume_id), JREQ(volume_label), JREQ(mount_path),
                JREQ(host_name), JREQ(is_cloud), JREQ(is_removable));

struct AssetSafetyItemDto {
  std::string blake3_short;
  std::string name;
  std::string rel_path;
  std::uint64_t size = 0;
  std::uint32_t copy_count = 0;
  std::string redundancy;  // "red_1_copy", "yellow_2_copies" or "green_3_plus"
  bool has_offsite = false;
  std::vector<AssetCopyLocationDto> locations;
};
VARMELLO_RECORD(AssetSafetyItemDto, JREQ(blake3_short), JREQ(name), JREQ(rel_path), JREQ(size),
                JREQ(copy_count), JREQ(redundancy), JREQ(has_offsite), JREQ(locations));

struct AssetSafetyReportDto {
  std::uint64_t total_files = 0;
  std::uint64_t total_hashed_files = 0;
  std::uint64_t unhashed_files = 0;
  std::uint64_t unique_content_hashes = 0;
  std::uint64_t red_files = 0;
  std::uint64_t yellow_files = 0;
  std::uint64_t green_files = 0;
  std::uint64_t red_bytes = 0;
  std::uint64_t yellow_bytes = 0;
  std::uint64_t green_bytes = 0;
  std::uint64_t total_volumes = 0;
  std::uint64_t distinct_media_count = 0;
  std::uint64_t offsite_or_cloud_volumes = 0;
  std::uint64_t distinct_hosts = 0;
  double rule_3_copies_pct = 0.0;
  bool rule_2_media_ok = false;
  bool rule_1_offsite_ok = false;
  std::uint8_t overall_score = 0;
  std::string filter;
  std::vector<AssetSafetyItemDto> items;
};
VARMELLO_RECORD(AssetSafetyReportDto, JREQ(total_files), JREQ(total_hashed_files),
                JREQ(unhashed_files), JREQ(unique_content_hashes), JREQ(red_files),
                JREQ(yellow_files), JREQ(green_files), JREQ(red_bytes), JREQ(yellow_bytes),
                JREQ(green_bytes), JREQ(total_volumes), JREQ(distinct_media_count),
                JREQ(offsite_or_cloud_volumes), JREQ(distinct_hosts), JREQ(rule_3_copies_pct),
                JREQ(rule_2_media_ok), JREQ(rule_1_offsite_ok), JREQ(overall_score), JREQ(filter),
                JREQ(items));

// The report's filter: "all", "red", "yellow" or "green". Absent reads as "red"; the text is
// trimmed and ASCII-lower-cased; "yellow" and "2" mean yellow, "green", "3" and "safe" green,
// "all" all, anything else red.
std::string normalize_safety_filter(const std::optional<std::string>& filter);

// The class of a content held by `copy_count` distinct volumes: "green_3_plus" from 3,
// "yellow_2_copies" at 2, "red_1_copy" below.
std::string_view safety_class_for_copy_count(std::uint32_t copy_count);

// The share of green contents in percent with one decimal, and the overall score 0..100:
// (yellow × 0.5 + green) ÷ unique × 60, plus 20 for each of rule 2 and rule 1. All 0 without
// contents.
struct SafetyScore {
  double rule_3_copies_pct = 0.0;
  std::uint8_t overall_score = 0;
};
SafetyScore safety_score(std::uint64_t unique, std::uint64_t yellow, std::uint64_t green,
                         bool rule_2_media_ok, bool rule_1_offsite_ok);

// The 3-2-1 report over the whole catalog; `limit` (bounded to 1..250) caps the listed items.
base::Result<AssetSafetyReportDto> asset_safety_report(VaultManager& vault,
                                                       const std::optional<std::string>& filter,
                                                       std::uint64_t limit);

struct CatalogCopySummary {
  std::uint32_t copy_count = 0;
  core::RedundancyLevel redundancy = core::RedundancyLevel::unknown;
  bool has_cloud = false;
  friend bool operator==(const CatalogCopySummary&, const CatalogCopySummary&) = default;
};

// Copies of one content: distinct volumes holding `blake3` (as given), whether one is a cloud
// volume, and the level (green needs 3 copies and a cloud copy; yellow 2 copies or a cloud
// copy; red 1 copy). A blank hash gives (0, unknown, false) without touching the database.
base::Result<CatalogCopySummary> catalog_copy_summary(VaultManager& vault, std::string_view blake3);

}  // namespace varmello::vault
