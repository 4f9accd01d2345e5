#pragma once
// The environment as the service reads its network settings: a network-mode variable that is
// set but blank counts as unset, so that "VARMELLO_NETWORK_MODE=" in a launcher does not
// silently switch a saved mode (local_only, say) to the default hosted mode.

#include "sync/config/environment.h"

namespace varmello::daemon {

sync::Environment network_environment(const sync::Environment& env);
const sync::Environment& process_network_environment();

}  // namespace varmello::daemon
