#pragma once
// The loop that keeps the vault's databases whole on their own while the service runs: every
// second it asks the idle checkpoints (vault/catalog_idle_checkpoint.h) of "catalog.db" and of
// the transfer journal, on the blocking pool, whether a log has been still for its delay, and
// copies it into its file when it has.

#include "daemon/core/background_loops.h"

namespace varmello::daemon {

BackgroundLoop catalog_idle_checkpoint_loop();

}  // namespace varmello::daemon
