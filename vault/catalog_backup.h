#pragma once
// "Back up now": a consistent copy of the vault, taken while the service runs, into the backup
// folder the user chose. Each backup is one folder "quendrial-backup-<UTC time>" holding
// "catalog.db" (every module's tables, copied with SQLite's online backup, the log's recent
// commits included) and "vault-meta.json" (the wrapped data key, without which the sealed
// secrets in the copy cannot be opened). The folder is written under a temporary name beside
// its final one and renamed once both files are on disk, so a backup folder either is whole or
// does not exist.
//
// The chosen folder is kept in "catalog-backup.json" in the vault folder. One backup of a vault
// runs at a time; its progress (pages copied) can be read while it runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {

class VaultManager;

inline constexpr std::string_view kCatalogBackupSettingsFileName = "catalog-backup.json";
// The prefix of every backup folder's name, and of the temporary one it is written under.
inline constexpr std::string_view kCatalogBackupPrefix = "quendrial-backup-";

// The user's texts (also what the routes answer).
inline constexpr std::string_view kBackupFolderNotSetMessage =
    "Nincs megadva a biztonsági mentések mappája (No backup folder is set)";
inline constexpr std::string_view kBackupFolderNotAbsoluteMessage =
    "A biztonsági mentések mappája teljes elérési út legyen, / jellel az elején (The backup "
    "folder must be a full path starting with /)";
inline constexpr std::string_view kBackupFolderNulMessage =
    "A biztonsági mentések mappájának neve nem tartalmazhat NUL bájtot (The backup folder's name "
    "cannot contain a NUL byte)";
inline constexpr std::string_view kBackupFolderInsideVaultMessage =
    "A biztonsági mentések mappája nem lehet a vault mappáján belül (The backup folder cannot be "
    "inside the vault folder)";
inline constexpr std::string_view kBackupAlreadyRunningMessage =
    "Már készül egy biztonsági mentés (A backup is already running)";
// Followed by ": " and the folder.
inline constexpr std::string_view kBackupFolderMissingMessage =
    "A biztonsági mentések mappája nem található (The backup folder does not exist)";
inline constexpr std::string_view kBackupFolderNotFolderMessage =
    "A biztonsági mentések helye nem mappa (The backup location is not a folder)";
inline constexpr std::string_view kBackupFolderNotWritableMessage =
    "A biztonsági mentések mappája nem írható (The backup folder is not writable)";

struct CatalogBackupSettings {
  std::optional<std::string> folder;  // absolute; none until the user chooses one
};
VARMELLO_RECORD(CatalogBackupSettings, JDEF(folder));

// One backup made.
struct CatalogBackupDto {
  std::string path;              // the backup's folder
  std::uint64_t size_bytes = 0;  // of its "catalog.db"
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(CatalogBackupDto, JREQ(path), JREQ(size_bytes), JREQ(created_at_ms));

struct CatalogBackupProgressDto {
  std::uint64_t copied_pages = 0;
  std::uint64_t total_pages = 0;  // 0 before the first step
};
VARMELLO_RECORD(CatalogBackupProgressDto, JREQ(copied_pages), JREQ(total_pages));

struct CatalogBackupStatusDto {
  std::optional<std::string> folder;
  std::optional<CatalogBackupProgressDto> running;  // a backup under way
  std::optional<CatalogBackupDto> last;             // the last one this process made
};
VARMELLO_RECORD(CatalogBackupStatusDto, JDEF(folder), JDEF(running), JDEF(last));

// The chosen folder, whether a backup runs and the last one made.
base::Result<CatalogBackupStatusDto> catalog_backup_status(VaultManager& vault);

// Sets the backup folder (trimmed; empty or none clears it): a full path to an existing folder
// this process may write, outside the vault folder. Answers the status.
base::Result<CatalogBackupStatusDto> set_catalog_backup_folder(VaultManager& vault,
                                                               std::optional<std::string> folder);

// Makes one backup into the chosen folder. Errors: no folder set or another backup running
// (conflict), the folder missing (not found), not a folder or not writable (permission), the
// disk full (base/disk_full.h).
base::Result<CatalogBackupDto> back_up_catalog_now(VaultManager& vault);

}  // namespace varmello::vault
