#pragma once
// "partners.json" read, changed and written under one lock, so that two requests never read
// the same state and overwrite each other's change. A file that exists but does not read is set
// aside ("partners.json.corrupt-<ms>") and never taken for an empty store and written over: the
// reads that follow answer the empty list with a notice naming the copy, until a save writes
// the file again. Keys another version wrote into the file are kept through a save.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "sync/config/partners.h"

namespace varmello::daemon {

enum class PartnerChange { keep, save };

// Runs `change` on the stored state (a missing file is the empty state) with the store's lock
// held, then writes the state when it asks so. A damaged file met now is set aside and the
// change refused (conflict) with the notice, so that nothing is saved over it unseen.
// Blocking: run it on the blocking pool.
base::Result<sync::PartnerStateFile> update_partner_state(
    const std::filesystem::path& directory,
    const std::function<base::Result<PartnerChange>(sync::PartnerStateFile&)>& change);

struct PartnerStoreRead {
  sync::PartnerStateFile state;
  // A damaged file was set aside (now or by an earlier read) and not saved over since.
  std::optional<std::string> notice;
};

// The state as stored (under the same lock): a damaged file is set aside and reads as the empty
// state with the notice.
base::Result<PartnerStoreRead> read_partner_state(const std::filesystem::path& directory);

}  // namespace varmello::daemon
