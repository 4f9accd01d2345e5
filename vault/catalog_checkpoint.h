#pragma once
// The clean stop's last step on "catalog.db": its write-ahead log folded into the file.

#include "base/result.h"

namespace varmello::vault {

class VaultManager;

// Takes the database lock and runs a TRUNCATE checkpoint (vault/db/wal_checkpoint.h), so that
// a copy of "catalog.db" alone holds every change made before the stop.
base::Result<void> checkpoint_catalog(VaultManager& vault);

}  // namespace varmello::vault
