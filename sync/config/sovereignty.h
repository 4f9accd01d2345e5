#pragma once
// The network sovereignty profile: which outside infrastructure the program may lean on, the
// saved profile "network_sovereignty.json" with the user's own server addresses, the
// environment overrides, and the concrete endpoints a profile resolves to.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "sync/config/environment.h"

namespace varmello::sync {

inline constexpr std::string_view kNetworkSovereigntyFileName = "network_sovereignty.json";

enum class NetworkSovereigntyMode { EuVeyrholt, CustomSelfHosted, LocalOnly, Standard };
VARMELLO_ENUM(NetworkSovereigntyMode, (EuVeyrholt, "eu_veyrholt"),
              (CustomSelfHosted, "custom_self_hosted"), (LocalOnly, "local_only"),
              (Standard, "standard"));

// "eu_veyrholt", "custom_self_hosted", "local_only" or "standard".
std::string_view mode_text(NetworkSovereigntyMode mode);
// The variant name reports print: "EuVeyrholt", "CustomSelfHosted", "LocalOnly", "Standard".
std::string_view mode_debug_name(NetworkSovereigntyMode mode);

// A mode from its text or an alias, trimmed, case-insensitive, "-" read as "_"; blank text is
// the default "eu_veyrholt". Unknown text: "Invalid network sovereignty mode '{}' (expected
// 'eu_veyrholt', 'custom_self_hosted', 'local_only', or 'standard')".
base::Result<NetworkSovereigntyMode> parse_network_sovereignty_mode(std::string_view text);

// VARMELLO_NETWORK_MODE, else QUENDRIAL_NETWORK_MODE, parsed; "eu_veyrholt" when neither is set
// or the value does not parse.
NetworkSovereigntyMode network_sovereignty_mode_from_env(
    const Environment& env = Environment::process());

// VARMELLO_CUSTOM_RELAY_URL, else QUENDRIAL_CUSTOM_RELAY_URL, trimmed; nothing when blank.
std::optional<std::string> custom_relay_from_env(const Environment& env = Environment::process());

// The endpoints actually used, computed from a profile; never stored. An empty text means the
// endpoint is switched off.
struct EffectiveSovereigntyEndpoints {
  NetworkSovereigntyMode mode = NetworkSovereigntyMode::EuVeyrholt;
  std::string relay_url;
  std::string pkarr_url;
  std::string dns_origin;
  std::string ice_api_url;
  std::string stun_url;
  std::optional<std::string> turn_url;
  std::string signal_ws_url;
  std::string registry_url;
  std::string updates_url;
  std::string models_base_url;
  bool zero_lock_in = true;

  friend bool operator==(const EffectiveSovereigntyEndpoints&,
                         const EffectiveSovereigntyEndpoints&) = default;
};
VARMELLO_RECORD(EffectiveSovereigntyEndpoints, JREQ(mode), JREQ(relay_url), JREQ(pkarr_url),
                JREQ(dns_origin), JREQ(ice_api_url), JREQ(stun_url), JREQ(turn_url),
                JREQ(signal_ws_url), JREQ(registry_url), JREQ(updates_url), JREQ(models_base_url),
                JREQ(zero_lock_in));

// The saved settings. The URL fields matter only in the custom mode.
struct NetworkSovereigntyProfile {
  NetworkSovereigntyMode mode = NetworkSovereigntyMode::EuVeyrholt;
  std::optional<std::string> relay_url;
  std::optional<std::string> pkarr_url;
  std::optional<std::string> dns_origin;
  std::optional<std::string> ice_api_url;
  std::optional<std::string> stun_url;
  std::optional<std::string> turn_url;
  std::optional<std::string> signal_ws_url;
  std::optional<std::string> registry_url;
  std::optional<std::string> updates_url;
  std::optional<std::string> models_base_url;
  bool mesh_hub_enabled = false;

  EffectiveSovereigntyEndpoints effective_endpoints() const;

  friend bool operator==(const NetworkSovereigntyProfile&,
                         const NetworkSovereigntyProfile&) = default;
};
VARMELLO_RECORD(NetworkSovereigntyProfile, JDEF(mode), JDEF(relay_url), JDEF(pkarr_url),
                JDEF(dns_origin), JDEF(ice_api_url), JDEF(stun_url), JDEF(turn_url),
                JDEF(signal_ws_url), JDEF(registry_url), JDEF(updates_url), JDEF(models_base_url),
                JDEF(mesh_hub_enabled));

// The hosted EU endpoints (modes "eu_veyrholt" and "custom_self_hosted") and the standard
// mode's, as resolved for a profile without URLs.
EffectiveSovereigntyEndpoints hosted_eu_endpoints();
EffectiveSovereigntyEndpoints standard_endpoints();

// One endpoint of the custom mode: absent or blank gives `fallback`; "none"/"off" (any case)
// switches it off (empty); otherwise the trimmed text without trailing "/".
std::string pick_byo(const std::optional<std::string>& value, std::string_view fallback);

// Where a loaded profile came from.
enum class ProfileSource {
  file,        // the folder's file, decoded
  missing,     // no file: the default profile
  unreadable,  // a file that cannot be read or decoded: the local-only profile
  fallback,    // the active profile's file was missing; the fallback folder's file was used
};

struct LoadedNetworkProfile {
  NetworkSovereigntyProfile profile;
  ProfileSource source = ProfileSource::missing;
};

// The profile of "network_sovereignty.json" in `folder`, with the environment overrides of the
// mode and the custom relay applied. A missing file gives the default profile. A file that
// exists but cannot be read or decoded gives the "local_only" profile, so that a damaged file
// never lets the program reach outside hosts the user may have switched off. Never fails.
LoadedNetworkProfile read_network_sovereignty_profile(
    const std::filesystem::path& folder, const Environment& env = Environment::process());
NetworkSovereigntyProfile load_network_sovereignty_profile(
    const std::filesystem::path& folder, const Environment& env = Environment::process());

// The active profile: that of the sync settings directory. When that folder holds no file and
// `fallback_folder` is given (the application's configuration directory, where the
// sovereignty settings are saved), the fallback folder's profile is used, so that the network
// mode the user chose reaches the peer-to-peer endpoints. Without a sync settings directory: the
// fallback folder's profile when given, else the default profile with the environment's mode
// and relay. Never fails.
LoadedNetworkProfile read_active_network_sovereignty_profile(
    const Environment& env = Environment::process(),
    const std::optional<std::filesystem::path>& fallback_folder = std::nullopt);
NetworkSovereigntyProfile load_active_network_sovereignty_profile(
    const Environment& env = Environment::process(),
    const std::optional<std::filesystem::path>& fallback_folder = std::nullopt);

// The active profile of a known sync settings directory, with the same fallback.
LoadedNetworkProfile read_settings_dir_network_profile(
    const std::filesystem::path& settings_dir, const Environment& env = Environment::process(),
    const std::optional<std::filesystem::path>& fallback_folder = std::nullopt);

// Writes the profile (pretty JSON, no final line end) to "network_sovereignty.json" in
// `folder`, creating the folder, through "network_sovereignty.json.tmp" renamed over the
// target. A present file that does not decode is first renamed to a "...corrupt-<ms>" sibling.
base::Result<void> save_network_sovereignty_profile(const std::filesystem::path& folder,
                                                    const NetworkSovereigntyProfile& profile);

// Changes the profile as stored (no environment overrides applied, read as
// read_network_sovereignty_profile reads it) and saves the result as the function above does.
// Saves and changes of this process take turns from the read to the write, so a profile saved
// meanwhile is never replaced by a change made to the copy read before it. Answers the profile
// saved.
base::Result<NetworkSovereigntyProfile> update_network_sovereignty_profile(
    const std::filesystem::path& folder,
    const std::function<void(NetworkSovereigntyProfile&)>& change);

}  // namespace varmello::sync
