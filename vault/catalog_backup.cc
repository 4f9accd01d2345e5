#include "vault/catalog_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/file_io.h"
#include "base/file_lock.h"
#include "base/ids.h"
#include "base/state_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/db/online_backup.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

// Pages copied per step (4 MiB at the catalog's 4 KiB pages): the database's other users wait
// at most one step's copy for their turn.
constexpr int kBackupPagesPerStep = 1024;

// What this process knows of each vault's backups, by vault folder.
struct BackupRun {
  bool running = false;
  CatalogBackupProgressDto progress;
  std::optional<CatalogBackupDto> last;
};

std::mutex& runs_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, BackupRun>& runs() {
  static std::map<std::string, BackupRun> by_vault;
  return by_vault;
}

std::string run_key(const VaultManager& vault) { return vault.vault_dir().lexically_normal(); }

// The one backup of a vault at a time: held while it runs.
class RunSlot {
 public:
  static base::Result<RunSlot> take(const VaultManager& vault) {
    std::lock_guard lock(runs_mutex());
    BackupRun& run = runs()[run_key(vault)];
    if (run.running) return base::Error::conflict(std::string(kBackupAlreadyRunningMessage));
    run.running = true;
    run.progress = {};
    return RunSlot(run_key(vault));
  }
  RunSlot(RunSlot&& other) noexcept : key_(std::exchange(other.key_, {})) {}
  RunSlot& operator=(RunSlot&&) = delete;
  ~RunSlot() {
    if (key_.empty()) return;
    std::lock_guard lock(runs_mutex());
    runs()[key_].running = false;
  }
  void report(int copied, int total) const {
    std::lock_guard lock(runs_mutex());
    runs()[key_].progress = {static_cast<std::uint64_t>(copied), static_cast<std::uint64_t>(total)};
  }
  void done(CatalogBackupDto backup) const {
    std::lock_guard lock(runs_mutex());
    runs()[key_].last = std::move(backup);
  }

 private:
  explicit RunSlot(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

fs::path settings_path(const VaultManager& vault) {
  return vault.vault_dir() / kCatalogBackupSettingsFileName;
}

base::Result<CatalogBackupSettings> read_settings(const VaultManager& vault) {
  auto read = TRY(base::read_state_file<CatalogBackupSettings>(settings_path(vault)));
  return std::move(read.value);
}

// The folder as the user gave it must be there, be a folder and take new files.
base::Result<void> check_backup_folder(const fs::path& folder) {
  const std::string shown = base::path_to_text(folder);
  auto info = base::sys::stat(folder);
  if (!info) {
    if (info.error().kind() == base::ErrorKind::not_found) {
      return base::Error::not_found(std::string(kBackupFolderMissingMessage) + ": " + shown);
    }
    return base::Error(info.error().kind(),
                       std::string(kBackupFolderNotWritableMessage) + ": " + shown)
        .with_cause(std::move(info).error());
  }
  if (!S_ISDIR(info->st_mode)) {
    return base::Error::invalid(std::string(kBackupFolderNotFolderMessage) + ": " + shown);
  }
  if (auto writable = base::sys::access(folder, W_OK | X_OK); !writable) {
    return base::Error::permission(std::string(kBackupFolderNotWritableMessage) + ": " + shown)
        .with_cause(std::move(writable).error());
  }
  return base::ok();
}

// Whether `folder` is the vault folder or lies inside it (links resolved where they exist).
bool inside_vault(const fs::path& folder, const fs::path& vault_dir) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(folder, error);
  if (error) return false;
  const fs::path vault = fs::weakly_canonical(vault_dir, error);
  if (error) return false;
  auto [vault_end, resolved_end] =
      std::mismatch(vault.begin(), vault.end(), resolved.begin(), resolved.end());
  return vault_end == vault.end();
}

// "20270101-162245": the UTC time of `unix_ms`, to the second.
std::string utc_stamp(std::uint64_t unix_ms) {
  const time_t seconds = static_cast<time_t>(unix_ms / 1000);
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// A name in `folder` not taken yet: the time, then "-2", "-3", ... for backups in one second.
base::Result<fs::path> free_backup_name(const fs::path& folder, std::uint64_t now_ms) {
  const std::string base_name = std::string(kCatalogBackupPrefix) + utc_stamp(now_ms);
  for (int attempt = 1; attempt <= 100; ++attempt) {
    fs::path candidate =
        folder / (attempt == 1 ? base_name : base_name + "-" + std::to_string(attempt));
    auto there = base::sys::lstat(candidate);
    if (!there && there.error().kind() == base::ErrorKind::not_found) return candidate;
    if (!there) return std::move(there).error();
  }
  return base::Error::conflict("no free backup name in " + base::path_to_text(folder));
}

// Copies "catalog.db" into `destination` step by step, the database lock held for one step at
// a time. The copy's handle touches the connection at its end too, so it ends under the lock.
base::Result<void> copy_catalog(VaultManager& vault, const fs::path& destination,
                                const RunSlot& slot) {
  std::optional<db::OnlineBackup> copy;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
    copy.emplace(TRY(db::OnlineBackup::start(lock.connection(), destination)));
  }
  struct EndUnderLock {
    VaultManager& vault;
    std::optional<db::OnlineBackup>& copy;
    ~EndUnderLock() {
      if (!copy) return;
      auto lock = vault.lock_database(DatabaseUser::vault_core);
      copy.reset();
    }
  } end_under_lock{vault, copy};

  for (bool done = false; !done;) {
    {
      DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
      done = TRY(copy->step(kBackupPagesPerStep));
      slot.report(copy->copied_pages(), copy->total_pages());
      if (done) {
        auto finished = copy->finish();
        copy.reset();
        TRY(std::move(finished));
      }
    }
    // The lock is not handed over in order: a writer waiting for it gets its chance here.
    if (!done) std::this_thread::yield();
  }
  // Written without syncs: one sync makes the whole copy durable before it is named.
  base::UniqueFd fd = TRY(base::sys::open(destination, O_RDONLY | O_NOFOLLOW));
  return base::sys::fsync(fd.get());
}

// The backup's files in `partial`: the catalog, then the wrapped key when the vault has one.
base::Result<std::uint64_t> write_backup_files(VaultManager& vault, const fs::path& partial,
                                               const RunSlot& slot) {
  const fs::path catalog = partial / kCatalogDbFileName;
  TRY(copy_catalog(vault, catalog, slot));
  const fs::path meta = vault.vault_dir() / kVaultMetaFileName;
  auto meta_text = base::read_file(meta);
  if (meta_text) {
    TRY(base::write_file_atomic(partial / kVaultMetaFileName, *meta_text,
                                base::FileMode::private_0600));
  } else if (meta_text.error().kind() != base::ErrorKind::not_found) {
    return std::move(meta_text).error();
  }
  const auto info = TRY(base::sys::stat(catalog));
  return static_cast<std::uint64_t>(info.st_size);
}

// The file a backup's temporary folder holds locked while it is written.
constexpr std::string_view kPartialLockName = ".writing";
// A temporary folder unchanged for this long whose lock nobody holds was left by a backup that
// was killed (the service's process ended mid-way): it is removed.
constexpr auto kAbandonedPartialAge = std::chrono::minutes(10);

bool is_partial_name(std::string_view name) {
  return name.starts_with("." + std::string(kCatalogBackupPrefix)) && name.ends_with(".partial");
}

// Removes from `folder` the temporary folders of backups that will never be finished. Failures
// are left for the next backup: they only cost room.
void remove_abandoned_partials(const fs::path& folder) {
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (!is_partial_name(name) || entry.is_symlink(ignored) || !entry.is_directory(ignored)) {
      continue;
    }
    const auto changed = fs::last_write_time(entry.path(), ignored);
    if (ignored || now - changed < kAbandonedPartialAge) continue;
    const fs::path lock_file = entry.path() / kPartialLockName;
    if (!fs::exists(lock_file, ignored)) continue;  // being renamed into place
    auto lock = base::FileLock::try_lock(lock_file);
    if (!lock) continue;  // its backup still runs
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace

base::Result<CatalogBackupStatusDto> catalog_backup_status(VaultManager& vault) {
  CatalogBackupStatusDto status;
  status.folder = TRY(read_settings(vault)).folder;
  std::lock_guard lock(runs_mutex());
  if (auto found = runs().find(run_key(vault)); found != runs().end()) {
    if (found->second.running) status.running = found->second.progress;
    status.last = found->second.last;
  }
  return status;
}

base::Result<CatalogBackupStatusDto> set_catalog_backup_folder(VaultManager& vault,
                                                               std::optional<std::string> folder) {
  CatalogBackupSettings settings;
  if (folder) {
    const std::string_view trimmed = base::trim_white_space(*folder);
    if (!trimmed.empty()) settings.folder = std::string(trimmed);
  }
  if (settings.folder) {
    // A name with a NUL byte would name another folder at the system's door.
    if (settings.folder->find('\0') != std::string::npos) {
      return base::Error::invalid(std::string(kBackupFolderNulMessage));
    }
    const fs::path path(*settings.folder);
    if (!path.is_absolute())
      return base::Error::invalid(std::string(kBackupFolderNotAbsoluteMessage));
    TRY(check_backup_folder(path));
    if (inside_vault(path, vault.vault_dir())) {
      return base::Error::invalid(std::string(kBackupFolderInsideVaultMessage));
    }
  }
  TRY(base::save_state_file(settings_path(vault), settings));
  return catalog_backup_status(vault);
}

base::Result<CatalogBackupDto> back_up_catalog_now(VaultManager& vault) {
  const CatalogBackupSettings settings = TRY(read_settings(vault));
  if (!settings.folder) return base::Error::invalid(std::string(kBackupFolderNotSetMessage));
  const fs::path folder(*settings.folder);
  const RunSlot slot = TRY(RunSlot::take(vault));
  TRY(check_backup_folder(folder));

  const std::uint64_t now = vault.now_ms();
  const fs::path target = TRY(free_backup_name(folder, now));
  const fs::path partial =
      folder / ("." + target.filename().string() + "." + base::random_hex(8) + ".partial");
  remove_abandoned_partials(folder);
  TRY(base::sys::mkdir(partial, 0700));
  // Held while the folder is written: a later backup leaves a folder whose writer lives alone.
  auto writing = base::FileLock::try_lock(partial / kPartialLockName);
  auto written = writing ? write_backup_files(vault, partial, slot)
                         : base::Result<std::uint64_t>(std::move(writing).error());
  // The lock's file goes before the rename (the lock itself stays with the open descriptor);
  // the folder's change makes it look new to a cleaner until it is renamed.
  auto named =
      written ? base::sys::unlink(partial / kPartialLockName) : base::Result<void>(base::ok());
  if (written && named) named = base::sys::fsync_directory(partial);
  if (written && named) named = base::sys::rename(partial, target);
  if (!written || !named) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    if (!written) return std::move(written).error();
    return std::move(named).error();
  }
  // The rename is durable once the folder that holds it is synced; the backup is whole already.
  (void)base::sys::fsync_directory(folder);
  CatalogBackupDto backup{
      .path = base::path_to_text(target), .size_bytes = *written, .created_at_ms = now};
  slot.done(backup);
  return backup;
}

}  // namespace varmello::vault
