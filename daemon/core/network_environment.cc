#include "daemon/core/network_environment.h"

#include "base/text.h"

namespace varmello::daemon {

sync::Environment network_environment(const sync::Environment& env) {
  return sync::Environment([env](const std::string& name) -> std::optional<std::string> {
    std::optional<std::string> value = env.raw(name);
    if (value && (name == "VARMELLO_NETWORK_MODE" || name == "QUENDRIAL_NETWORK_MODE") &&
        base::is_valid_utf8(*value) && base::trim_white_space(*value).empty()) {
      return std::nullopt;
    }
    return value;
  });
}

const sync::Environment& process_network_environment() {
  static const sync::Environment environment = network_environment(sync::Environment::process());
  return environment;
}

}  // namespace varmello::daemon
