#pragma once
// The machine label of audit actors and peer-facing records.

#include <string>

namespace varmello::sync {
class Environment;
}

namespace varmello::daemon {

// HOSTNAME (COMPUTERNAME only when HOSTNAME is unset), trimmed; when that is blank,
// "quendrial-linux". Never empty.
std::string local_machine_label();
std::string local_machine_label(const sync::Environment& env);

}  // namespace varmello::daemon
