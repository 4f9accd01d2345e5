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

#include <cstdint>
#include <filesystem>
#include <string>

namespace varmello::vault {

class VaultManager;

enum class CatalogDamage {
  emptied,  // 0 bytes where the vault had data
  damaged,  // the header or the schema does not read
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
};

// What the open of `vault` did with a damaged catalog; null when the catalog opened as it was.
const CatalogRecovery* catalog_recovery(const VaultManager& vault);

// The start-up message naming the file, the set-aside copy and what was recovered, Hungarian
// with its English twin: for the log, the start-up output and clients without the page.
std::string catalog_recovery_message(const CatalogRecovery& recovery);

}  // namespace varmello::vault
