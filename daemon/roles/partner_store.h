#pragma once
// "partners.json" read, changed and written under one lock, so that two requests never read
// the same state and overwrite each other's change. A file that exists but does not read is set
// aside ("partners.json.corrupt-<ms>") and reported; it is never taken for an empty store and
// written over.

#include <filesystem>
#include <functional>

#include "base/result.h"
#include "sync/config/partners.h"

namespace varmello::daemon {

enum class PartnerChange { keep, save };

// Runs `change` on the stored state (a missing file is the empty state) with the store's lock
// held, then writes the state when it asks so. Blocking: run it on the blocking pool.
base::Result<sync::PartnerStateFile> update_partner_state(
    const std::filesystem::path& directory,
    const std::function<base::Result<PartnerChange>(sync::PartnerStateFile&)>& change);

// The state as stored (under the same lock); the same refusal for a damaged file.
base::Result<sync::PartnerStateFile> read_partner_state(const std::filesystem::path& directory);

}  // namespace varmello::daemon
