#pragma once
// For tests: the real desktop secret service. A private D-Bus session bus (dbus-daemon, starting
// no service on demand) and Debian's gnome-keyring-daemon on it, with a login keyring unlocked by
// a test password, in a temporary HOME; `secret-tool` reaches it through
// DBUS_SESSION_BUS_ADDRESS, which the fixture sets in the test's environment while it lives.

#include <memory>
#include <optional>
#include <string>

#include "base/sandbox_test_support.h"
#include "testing/child_process.h"

namespace varmello::testing {

class SecretService {
 public:
  // Starts bus and keyring; `skip_reason` says why it could not.
  static std::unique_ptr<SecretService> start(std::string& skip_reason);
  ~SecretService();

  const std::string& bus_address() const { return bus_address_; }

 private:
  SecretService() = default;
  std::unique_ptr<base::testing::TempDir> home_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> keyring_;
  std::string bus_address_;
  std::optional<std::string> saved_bus_address_;
};

}  // namespace varmello::testing
