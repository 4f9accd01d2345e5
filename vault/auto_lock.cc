// Auto-lock and data-key access. There is no timer: the idle rule runs whenever the lock state is
// asked (`is_unlocked`) or the data key is needed (`current_dek`). The setting lock, the activity
// lock and the key lock are each held for a few memory operations only.

#include <algorithm>
#include <mutex>

#include "base/file_io.h"
#include "base/state_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/vault_manager.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Reads the auto-lock minutes as stored (no clamping); 15 when the file is missing, unreadable
// or not a valid preference record. Used by `open`.
std::uint32_t read_auto_lock_minutes_at_open(const fs::path& vault_dir) {
  auto read = base::read_state_file<VaultPrefsFile>(vault_dir / kVaultPrefsFileName);
  if (!read || !read->present) return kDefaultAutoLockMinutes;
  return read->value.auto_lock_minutes;
}

void VaultManager::touch_activity() {
  const std::uint64_t now = now_ms();
  auto activity = last_activity_ms_->lock();
  if (activity.poisoned()) return;
  *activity = now;
}

std::uint32_t VaultManager::get_auto_lock_minutes() {
  auto minutes = auto_lock_minutes_->lock();
  if (minutes.poisoned()) return kDefaultAutoLockMinutes;
  return *minutes;
}

base::Result<std::uint32_t> VaultManager::set_auto_lock_minutes(std::uint32_t minutes) {
  const std::uint32_t clamped = std::min(minutes, kMaxAutoLockMinutes);
  // The idle rule under the old setting first: a vault already past its time is locked, not kept
  // open by the activity this change marks (changing the setting asks for no password).
  enforce_auto_lock_if_expired();
  {
    auto setting = auto_lock_minutes_->lock();
    if (!setting.poisoned()) *setting = clamped;
  }

  std::error_code error;
  fs::create_directories(vault_dir_, error);
  if (error) {
    return base::system_error("create directory " + base::path_to_text(vault_dir_), error.value());
  }
  const fs::path path = vault_dir_ / kVaultPrefsFileName;
  {
    std::lock_guard<std::mutex> one_writer(shared_->prefs_file_mutex);
    // A file that cannot be read now is kept; a damaged one is set aside first; keys of another
    // version are written back.
    TRY(base::save_state_file(path, VaultPrefsFile{clamped}));
  }
  touch_activity();
  return clamped;
}

void VaultManager::enforce_auto_lock_if_expired() {
  std::uint32_t minutes;
  {
    auto setting = auto_lock_minutes_->lock();
    minutes = setting.poisoned() ? kDefaultAutoLockMinutes : *setting;
  }
  if (minutes == 0) return;

  const std::uint64_t now = now_ms();
  std::uint64_t last_activity;
  {
    auto activity = last_activity_ms_->lock();
    if (activity.poisoned()) return;
    last_activity = *activity;
  }
  const std::uint64_t idle = now > last_activity ? now - last_activity : 0;
  if (idle < std::uint64_t{minutes} * 60'000) return;

  auto slot = dek_->lock();
  if (slot.poisoned()) return;
  if (slot->has_value()) (*slot)->wipe();
  slot->reset();
}

bool VaultManager::is_unlocked() {
  enforce_auto_lock_if_expired();
  auto slot = dek_->lock();
  if (slot.poisoned()) return false;
  return slot->has_value();
}

base::Result<DataKey> VaultManager::current_dek() {
  enforce_auto_lock_if_expired();
  auto slot = dek_->lock();
  if (slot.poisoned()) return vault_lock_poisoned();
  if (!slot->has_value()) return base::Error::permission(std::string(kVaultLockedMessage));
  // key lock, then activity lock: the one nesting the lock order allows
  if (marks_activity_) touch_activity();
  return DataKey(**slot);
}

VaultManager VaultManager::for_background_work() const {
  VaultManager copy = *this;
  copy.marks_activity_ = false;
  return copy;
}

}  // namespace varmello::vault
