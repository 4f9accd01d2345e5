#include "daemon/core/machine_label.h"

#include "base/text.h"
#include "sync/config/environment.h"

namespace varmello::daemon {

std::string local_machine_label() { return local_machine_label(sync::Environment::process()); }

std::string local_machine_label(const sync::Environment& env) {
  std::optional<std::string> value = env.text("HOSTNAME");
  if (!value) value = env.text("COMPUTERNAME");
  if (value) {
    std::string_view trimmed = base::trim_white_space(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "quendrial-linux";
}

}  // namespace varmello::daemon
