#pragma once
// The loop that keeps "catalog.db" whole on its own while the service runs: every second it
// asks the idle checkpoint (vault/catalog_idle_checkpoint.h), on the blocking pool, whether the
// log has been still for its delay, and copies it into the file when it has.

#include "daemon/core/background_loops.h"

namespace varmello::daemon {

BackgroundLoop catalog_idle_checkpoint_loop();

}  // namespace varmello::daemon
