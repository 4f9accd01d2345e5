#pragma once
// What changed on a drive between two scans: the previous catalog against the rows a scan
// found, as "added", "modified", "deleted", "renamed" and "bitrot" events. Files only; folders
// never produce an event. A pure computation.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vault/catalog/catalog_rows.h"
#include "vault/drives/drive_records.h"

namespace varmello::vault {

// One catalog row of a drive scan.
using RowData = ScannedRow;

// One row of the drive's catalog before the scan (hash text empty when none).
struct PreviousRow {
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::string blake3;
  bool is_dir = false;
};
using PreviousCatalog = std::unordered_map<std::string, PreviousRow>;

// Whether the scan saw the whole tree. After a cut walk a stored file that was not met may
// still be there, so it is reported neither deleted nor as the old path of a rename.
enum class WalkCoverage { complete, cut };

struct DriveChangeSet {
  std::vector<DriveChangeEventDto> events;
  std::uint64_t added = 0;
  std::uint64_t modified = 0;
  std::uint64_t deleted = 0;
  std::uint64_t renamed = 0;
  std::uint64_t bitrot = 0;
};

// Events in this order: "modified" and "bitrot" in walk order, "added" and "renamed" in walk
// order, then "deleted". Each event gets a new id and the given snapshot, drive and time.
DriveChangeSet classify_drive_changes(const PreviousCatalog& previous,
                                      const std::vector<RowData>& rows, bool force_rehash,
                                      std::string_view snapshot_id, std::string_view drive_id,
                                      std::uint64_t detected_at_ms,
                                      WalkCoverage coverage = WalkCoverage::complete);

}  // namespace varmello::vault
