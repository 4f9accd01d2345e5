#pragma once
// What VaultManager::open did with a damaged "catalog.db". Every module keeps its tables in that
// one file, so a damaged file must neither stop the service at every start nor be replaced by an
// empty store without a word. At open, before SQLite touches the file:
//
//   - a "catalog.db" of 0 bytes in a vault folder that holds other state (keys, settings, a
//     non-empty write-ahead log, the transfer journal) is a store emptied by a crash or a bad
//     copy, not a new one (a new vault has no "catalog.db" at all);
//   - a "catalog.db" whose header is not SQLite's, or whose schema does not read, is damaged;
//     but one whose schema does not read and whose header says a newer SQLite than this
//     program's wrote it is a newer version's catalog: the open refuses it and leaves it as it is.
//
// Either is renamed beside itself to "catalog.db.corrupt-<unix ms>" with its "-wal" and "-shm"
// ("catalog.db.corrupt-<ms>-wal", so that SQLite still pairs them), a fresh catalog is made, and
// what SQLite can read of the set-aside copy is copied into it: a header that was zeroed is
// written back on a working copy when its page size can be found, then every table is copied
// row by row, passing over the rows that do not read. The set-aside file is never changed; the
// user keeps it. The manager then reports what happened here, and the service shows it.
//
// A catalog whose header and schema read but whose pages do not (`PRAGMA quick_check` at open
// finds it, or SQLite reported damage while the service ran) is set aside and recovered the same
// way. What was recovered is written down beside the catalog ("catalog.db.notice") before the
// recovery starts and again when it ends, so every later start shows it until the user
// dismisses it, whichever process did the recovery and however it ended.
//
// A catalog that cannot be opened for reading (its owner or mode) is not damage: the open fails
// with the cause and the file stays as it is. A catalog deleted beside the vault's keys and
// other stores is missing data, not a new vault: the open creates none, every use of the
// database answers that it is missing, and only VaultManager::create_empty_catalog makes a new one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace varmello::vault {

class VaultManager;

enum class CatalogDamage {
  emptied,        // 0 bytes where the vault had data
  damaged,        // the header, the schema or the pages do not read
  missing,        // no file where the vault had data; nothing set aside, nothing created
  check_pending,  // SQLite reported damage while running; the next start recovers it
};

struct CatalogRecovery {
  CatalogDamage damage = CatalogDamage::damaged;
  std::filesystem::path file;       // the catalog's own path
  std::filesystem::path set_aside;  // where the damaged file now is
  std::string reason;               // why it did not open
  bool header_mended = false;       // a zeroed header was written back to read it
  std::uint64_t tables_recovered = 0;
  std::uint64_t rows_recovered = 0;
  std::uint64_t tables_unreadable = 0;  // tables of which some or all rows did not read
  // The rows the copied tables hold on the pages of the damaged file that read (the share
  // recovered is rows_recovered of rows_found; rows the fresh tables refuse make up the rest).
  std::uint64_t rows_found = 0;
  std::uint64_t log_pages = 0;  // pages taken from the set-aside write-ahead log
  bool schema_rebuilt = false;  // the first page (header and schema table) was written anew
  bool finished = true;         // false while (or when a stop cut short) the recovery
};

// What the open of `vault` did with a damaged catalog; null when the catalog opened as it was.
const CatalogRecovery* catalog_recovery(const VaultManager& vault);

// What the user must be told about the catalog now: the recovery noted beside it (by this open
// or an earlier one) until it is dismissed, a catalog found missing at open until a new one is
// made, and damage SQLite reported while running until the next start recovers it.
std::vector<CatalogRecovery> catalog_notices(const VaultManager& vault);

// Removes the noted recovery (the notice only: the set-aside copy stays). Answers whether there
// was one.
base::Result<bool> dismiss_catalog_notice(VaultManager& vault);

// The start-up message naming the file, the set-aside copy and what was recovered, Hungarian
// with its English twin: for the log, the start-up output and clients without the page.
std::string catalog_recovery_message(const CatalogRecovery& recovery);

}  // namespace varmello::vault
