#pragma once
// The blocking-pool work of the profile routes, each built here in a plain function: g++ 12 can
// lose or free twice the captures of a lambda made inside a coroutine body.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "profile/history.h"
#include "profile/import_apply.h"
#include "profile/profile_document.h"
#include "profile/profile_store.h"
#include "vault/vault_manager.h"

namespace varmello::daemon::profiles {

template <class R>
using Task = std::function<R()>;

Task<base::Result<std::optional<profile::ProfileHistoryEntryDto>>> snapshot_task(
    std::filesystem::path profile_path, std::string source, std::string label,
    profile::VuradProfileConfig document, profile::SkipIfUnchanged skip);

Task<std::vector<profile::ProfileHistoryEntryDto>> list_history_task(std::filesystem::path path);
Task<base::Result<profile::ProfileHistoryEnvelope>> load_history_task(std::filesystem::path path,
                                                                      std::string id);
Task<base::Result<bool>> delete_history_task(std::filesystem::path path, std::string id);

Task<base::Result<profile::VuradProfileConfig>> apply_task(
    profile::ImportPaths paths, profile::VuradProfileConfig incoming, profile::ProfileSyncMask mask,
    profile::KeptSyncMask kept = profile::KeptSyncMask::apply_mask);

// Saves `payload`, then records `history_copy` as a "manual-save" snapshot (unless unchanged).
Task<base::Result<void>> save_with_history_task(std::filesystem::path path,
                                                profile::VuradProfileConfig payload,
                                                profile::VuradProfileConfig history_copy);

// Read-modify-write of one profile file; the outcome of the save is the task's value.
Task<base::Result<profile::VuradProfileConfig>> update_profile_task(
    std::filesystem::path path,
    std::function<base::Result<void>(profile::VuradProfileConfig&)> change);

// Sealing and opening read the vault's keys: on the blocking pool, with a clone of the vault.
Task<base::Result<profile::VuradProfileConfig>> seal_task(vault::VaultManager vault,
                                                          std::string account,
                                                          profile::VuradProfileConfig document);
Task<base::Result<profile::VuradProfileConfig>> open_task(vault::VaultManager vault,
                                                          std::string account,
                                                          profile::VuradProfileConfig document);

Task<profile::ProfileRegistryDto> load_registry_task(std::filesystem::path path);
Task<base::Result<profile::ProfileRegistryDto>> update_registry_task(
    std::filesystem::path path, std::function<void(profile::ProfileRegistryDto&)> change);

}  // namespace varmello::daemon::profiles
