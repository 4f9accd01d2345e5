#pragma once
// The one system-information object the sampler and the process list share for the life of
// the process (processor and per-process rates are differences between its refreshes), with
// the time of the sampler's last refresh. Callers hold its mutex only for a refresh and the
// walk over its tables.

#include <cstdint>
#include <memory>
#include <mutex>

#include "monitor/system_info.h"

namespace varmello::monitor {

struct PersistentSystem {
  std::mutex mutex;
  std::uint64_t last_refresh_ms = 0;
  std::unique_ptr<SystemInfo> info;
};

// Created on first use from the probe environment's /proc root, refreshed once.
PersistentSystem& persistent_system();

}  // namespace varmello::monitor
