#pragma once
// The LAN bridge's settings "lan_bridge.json" in the vault folder, the PIN generator, the PIN
// comparison and the addresses under which other machines reach the bridge.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/state_file.h"

namespace varmello::daemon {

inline constexpr std::string_view kLanBridgeFileName = "lan_bridge.json";
inline constexpr std::uint16_t kDefaultLanBridgePort = 47835;

struct LanBridgeConfig {
  bool enabled = false;
  std::uint16_t port = kDefaultLanBridgePort;
  std::string pin;

  friend bool operator==(const LanBridgeConfig&, const LanBridgeConfig&) = default;
};
VARMELLO_RECORD(LanBridgeConfig, JREQ(enabled), JREQ(port), JREQ(pin));

}  // namespace varmello::daemon

// The bridge opens the machine to the local network: settings lacking one of their keys are
// damaged, not completed with defaults (base/state_file.h).
template <>
inline constexpr bool
    varmello::base::kMissingStateKeysAreDamage<varmello::daemon::LanBridgeConfig> = true;

namespace varmello::daemon {

// The settings; a missing or unreadable file gives the defaults as a whole. Port 0 reads as
// 47835; a PIN that is not six ASCII digits is replaced by a fresh draw (not written back).
LanBridgeConfig load_config(const std::filesystem::path& vault_dir);

// The settings as load_config gives them, and while a damaged file lies set aside (from the read
// that met it until a save writes the file again) the notice that says so, where the copy is and
// that the bridge is off with its default settings meanwhile.
struct LanBridgeSettingsRead {
  LanBridgeConfig config;
  std::optional<std::string> damaged_file_notice;
};
LanBridgeSettingsRead read_config(const std::filesystem::path& vault_dir);
// Writes the settings (mode 0600) through a temporary sibling. A file that cannot be read is
// not written over (an error); a damaged one is set aside first.
base::Result<void> save_config(const std::filesystem::path& vault_dir,
                               const LanBridgeConfig& config);

// Six decimal digits from the secure random generator, every value equally likely.
std::string generate_six_digit_pin();
bool is_six_digit_pin(std::string_view pin);

// Both trimmed; equal only when the expected text is not empty, the lengths agree and every byte
// does, compared without stopping at the first difference.
bool secret_text_matches(std::string_view given, std::string_view expected);

// "http://<IPv4>:<port>" for the addresses of every interface but "lo"/"lo0" (no loopback, no
// link-local, no IPv6), without repeats; "http://127.0.0.1:<port>" when none is left.
std::vector<std::string> collect_lan_urls(std::uint16_t port);

}  // namespace varmello::daemon
