#include "monitor/shared_system.h"

#include "monitor/probe_environment.h"

namespace varmello::monitor {

PersistentSystem& persistent_system() {
  static PersistentSystem* slot = [] {
    auto* created = new PersistentSystem;
    created->info = std::make_unique<SystemInfo>(probe_environment().proc_root);
    created->info->refresh();
    return created;
  }();
  return *slot;
}

}  // namespace varmello::monitor
