#pragma once
// The two small files beside "catalog.db" that outlive the process that wrote them (see
// catalog_recovery.h):
//
//   - "catalog.db.notice": the recovery as the user is to be told of it, written before the
//     recovery starts and again when it ends, read at every open, removed only when the user
//     dismisses it (never with the set-aside copy it names);
//   - "catalog.db.check": SQLite reported damage on the running catalog; the next open sets the
//     catalog aside and recovers it, whatever its own check finds.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/catalog_recovery.h"

namespace varmello::vault {

// Writes the notice of `recovery` beside its catalog (atomically, owner-only).
base::Result<void> write_catalog_notice(const CatalogRecovery& recovery);

// The notice beside the catalog at `database_path`, when it reads; one that does not is logged
// and answered as none (the file stays for the user to see).
std::optional<CatalogRecovery> read_catalog_notice(const std::filesystem::path& database_path);

// Removes the notice; answers whether there was one.
base::Result<bool> remove_catalog_notice(const std::filesystem::path& database_path);

// Marks the catalog for the check at the next open, with SQLite's message.
base::Result<void> mark_catalog_for_check(const std::filesystem::path& database_path,
                                          std::string_view reason);

// The message of the mark, when the catalog is marked (a mark that does not read still marks it).
std::optional<std::string> catalog_check_mark(const std::filesystem::path& database_path);

// Removes the mark (nothing when there is none).
base::Result<void> clear_catalog_check_mark(const std::filesystem::path& database_path);

}  // namespace varmello::vault
