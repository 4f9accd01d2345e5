#include "sync/config/sovereignty.h"

#include <array>
#include <mutex>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "sync/config/settings_dir.h"
#include "sync/config/state_file_internal.h"

namespace varmello::sync {
namespace {

struct ModeInfo {
  NetworkSovereigntyMode mode;
  std::string_view debug_name;
  std::array<std::string_view, 5> accepted;  // after lower-casing and "-" to "_"; "" = unused
};

// The one table of modes: texts, debug names and the aliases that parse accepts.
constexpr std::array<ModeInfo, 4> kModes = {{
    {NetworkSovereigntyMode::EuVeyrholt,
     "EuVeyrholt",
     {"eu_veyrholt", "eu", "veyrholt", "sovereign", "default"}},
    {NetworkSovereigntyMode::CustomSelfHosted,
     "CustomSelfHosted",
     {"custom_self_hosted", "custom", "self_hosted", "byo", ""}},
    {NetworkSovereigntyMode::LocalOnly,
     "LocalOnly",
     {"local_only", "local", "lan_only", "offline", ""}},
    // "pn": the public network of the peer-to-peer platform's own relays.
    {NetworkSovereigntyMode::Standard, "Standard", {"standard", "open", "bigtech", "pn", ""}},
}};

// Host names of the maker's hosted EU infrastructure and of the public services of the
// standard mode: settings, kept together here.
constexpr std::string_view kEuRelay = "https://relay.veyrholt.eu";
constexpr std::string_view kEuPkarr = "https://pkarr.veyrholt.eu/pkarr";
constexpr std::string_view kEuDnsOrigin = "dns.veyrholt.eu";
constexpr std::string_view kEuIceApi = "https://api.veyrholt.eu/api/v1/ice-servers";
constexpr std::string_view kEuStun = "stun:turn.veyrholt.eu:3478";
constexpr std::string_view kEuSignal = "wss://signal.veyrholt.eu/call";
constexpr std::string_view kEuRegistry = "https://registry.veyrholt.eu/index.json";
constexpr std::string_view kEuUpdates = "https://updates.veyrholt.eu/releases.json";
constexpr std::string_view kEuModels = "https://models.veyrholt.eu";
constexpr std::string_view kStandardStun = "stun:stun.l.google.com:19302";
constexpr std::string_view kStandardRegistry =
    "https://vurad.github.io/quendrial-registry/index.json";
constexpr std::string_view kStandardModels = "https://huggingface.co";

bool is_off_keyword(std::string_view trimmed) {
  std::string lower = base::ascii_lowercase(trimmed);
  return lower == "none" || lower == "off";
}

// "registry_url" and "updates_url" of the custom mode: trailing slashes are part of the URL.
std::string pick_byo_keep_slashes(const std::optional<std::string>& value,
                                  std::string_view fallback) {
  if (!value) return std::string(fallback);
  std::string_view trimmed = base::trim_white_space(*value);
  if (trimmed.empty()) return std::string(fallback);
  if (is_off_keyword(trimmed)) return {};
  return std::string(trimmed);
}

// "turn_url" of the custom mode: only "off" switches it off; "none" is a value.
std::optional<std::string> pick_turn(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view trimmed = base::trim_white_space(*value);
  if (trimmed.empty() || base::ascii_lowercase(trimmed) == "off") return std::nullopt;
  return std::string(trimmed);
}

// The first of the two variables that is set to valid text (even empty).
std::optional<std::string> first_set(const Environment& env, const char* first,
                                     const char* second) {
  if (auto value = env.text(first)) return value;
  return env.text(second);
}

void apply_env_overrides(NetworkSovereigntyProfile& profile, const Environment& env) {
  if (auto text = first_set(env, "VARMELLO_NETWORK_MODE", "QUENDRIAL_NETWORK_MODE")) {
    if (auto mode = parse_network_sovereignty_mode(*text)) profile.mode = *mode;
  }
  if (auto relay = custom_relay_from_env(env)) profile.relay_url = std::move(relay);
}

// The saves and changes of every profile file of the process take turns (one lock: there is one
// such file per configuration folder, and they are written seldom).
std::mutex& profile_write_mutex() {
  static std::mutex mutex;
  return mutex;
}

base::Result<void> save_profile_locked(const std::filesystem::path& folder,
                                       const NetworkSovereigntyProfile& profile) {
  TRY(internal::make_directories(folder));
  // Owner-only: a self-hosted server behind a password takes it in its URL
  // ("https://user:password@relay.example/"), and the folder may be one others can enter.
  return internal::write_json_state_file(
      folder / kNetworkSovereigntyFileName, base::json::to_json_pretty(profile),
      internal::decodes_as<NetworkSovereigntyProfile>, base::FileMode::private_0600);
}

LoadedNetworkProfile read_profile_file(const std::filesystem::path& folder) {
  std::filesystem::path path = folder / kNetworkSovereigntyFileName;
  auto text = base::read_file(path);
  if (!text) {
    if (text.error().kind() == base::ErrorKind::not_found) return {{}, ProfileSource::missing};
  } else if (base::is_valid_utf8(*text)) {
    if (auto profile = base::json::read_json<NetworkSovereigntyProfile>(*text)) {
      return {std::move(*profile), ProfileSource::file};
    }
  }
  // The user's choice cannot be known; assume the strictest one rather than the hosted default.
  base::log_warn("network sovereignty profile unreadable, staying on the local network",
                 {{"file", path}});
  NetworkSovereigntyProfile local_only;
  local_only.mode = NetworkSovereigntyMode::LocalOnly;
  return {local_only, ProfileSource::unreadable};
}

}  // namespace

std::string_view mode_text(NetworkSovereigntyMode mode) { return base::json::enum_text(mode); }

std::string_view mode_debug_name(NetworkSovereigntyMode mode) {
  for (const ModeInfo& info : kModes) {
    if (info.mode == mode) return info.debug_name;
  }
  return {};
}

base::Result<NetworkSovereigntyMode> parse_network_sovereignty_mode(std::string_view text) {
  std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return NetworkSovereigntyMode::EuVeyrholt;
  std::string key = base::ascii_lowercase(trimmed);
  for (char& c : key) {
    if (c == '-') c = '_';
  }
  for (const ModeInfo& info : kModes) {
    for (std::string_view accepted : info.accepted) {
      if (!accepted.empty() && accepted == key) return info.mode;
    }
  }
  return base::Error::invalid("Invalid network sovereignty mode '" + key +
                              "' (expected 'eu_veyrholt', 'custom_self_hosted', 'local_only', "
                              "or 'standard')");
}

NetworkSovereigntyMode network_sovereignty_mode_from_env(const Environment& env) {
  auto text = first_set(env, "VARMELLO_NETWORK_MODE", "QUENDRIAL_NETWORK_MODE");
  if (!text) return NetworkSovereigntyMode::EuVeyrholt;
  return parse_network_sovereignty_mode(*text).value_or(NetworkSovereigntyMode::EuVeyrholt);
}

std::optional<std::string> custom_relay_from_env(const Environment& env) {
  auto text = first_set(env, "VARMELLO_CUSTOM_RELAY_URL", "QUENDRIAL_CUSTOM_RELAY_URL");
  if (!text) return std::nullopt;
  std::string_view trimmed = base::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string pick_byo(const std::optional<std::string>& value, std::string_view fallback) {
  if (!value) return std::string(fallback);
  std::string_view trimmed = base::trim_white_space(*value);
  if (is_off_keyword(trimmed)) return {};
  if (trimmed.empty()) return std::string(fallback);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  return std::string(trimmed);
}

EffectiveSovereigntyEndpoints hosted_eu_endpoints() {
  EffectiveSovereigntyEndpoints eu;
  eu.mode = NetworkSovereigntyMode::EuVeyrholt;
  eu.relay_url = kEuRelay;
  eu.pkarr_url = kEuPkarr;
  eu.dns_origin = kEuDnsOrigin;
  eu.ice_api_url = kEuIceApi;
  eu.stun_url = kEuStun;
  eu.signal_ws_url = kEuSignal;
  eu.registry_url = kEuRegistry;
  eu.updates_url = kEuUpdates;
  eu.models_base_url = kEuModels;
  return eu;
}

EffectiveSovereigntyEndpoints standard_endpoints() {
  EffectiveSovereigntyEndpoints standard;
  standard.mode = NetworkSovereigntyMode::Standard;
  standard.stun_url = kStandardStun;
  standard.signal_ws_url = kEuSignal;
  standard.registry_url = kStandardRegistry;
  standard.updates_url = "https://api.github.com/repos/" + std::string(kDefaultReleaseRepository) +
                         "/releases?per_page=20";
  standard.models_base_url = kStandardModels;
  return standard;
}

EffectiveSovereigntyEndpoints NetworkSovereigntyProfile::effective_endpoints() const {
  switch (mode) {
    case NetworkSovereigntyMode::EuVeyrholt:
      return hosted_eu_endpoints();
    case NetworkSovereigntyMode::Standard:
      return standard_endpoints();
    case NetworkSovereigntyMode::LocalOnly: {
      EffectiveSovereigntyEndpoints none;
      none.mode = NetworkSovereigntyMode::LocalOnly;
      return none;
    }
    case NetworkSovereigntyMode::CustomSelfHosted:
      break;
  }
  EffectiveSovereigntyEndpoints custom;
  custom.mode = NetworkSovereigntyMode::CustomSelfHosted;
  custom.relay_url = pick_byo(relay_url, kEuRelay);
  custom.pkarr_url = pick_byo(pkarr_url, kEuPkarr);
  custom.dns_origin = pick_byo(dns_origin, kEuDnsOrigin);
  custom.ice_api_url = pick_byo(ice_api_url, kEuIceApi);
  custom.stun_url = pick_byo(stun_url, kEuStun);
  custom.turn_url = pick_turn(turn_url);
  custom.signal_ws_url = pick_byo(signal_ws_url, kEuSignal);
  custom.registry_url = pick_byo_keep_slashes(registry_url, kEuRegistry);
  custom.updates_url = pick_byo_keep_slashes(updates_url, kEuUpdates);
  custom.models_base_url = pick_byo(models_base_url, kEuModels);
  return custom;
}

LoadedNetworkProfile read_network_sovereignty_profile(const std::filesystem::path& folder,
                                                      const Environment& env) {
  LoadedNetworkProfile loaded = read_profile_file(folder);
  apply_env_overrides(loaded.profile, env);
  return loaded;
}

NetworkSovereigntyProfile load_network_sovereignty_profile(const std::filesystem::path& folder,
                                                           const Environment& env) {
  return read_network_sovereignty_profile(folder, env).profile;
}

LoadedNetworkProfile read_settings_dir_network_profile(
    const std::filesystem::path& settings_dir, const Environment& env,
    const std::optional<std::filesystem::path>& fallback_folder) {
  LoadedNetworkProfile loaded = read_profile_file(settings_dir);
  if (loaded.source == ProfileSource::missing && fallback_folder) {
    LoadedNetworkProfile fallback = read_profile_file(*fallback_folder);
    if (fallback.source != ProfileSource::missing) {
      loaded = std::move(fallback);
      if (loaded.source == ProfileSource::file) loaded.source = ProfileSource::fallback;
    }
  }
  apply_env_overrides(loaded.profile, env);
  return loaded;
}

LoadedNetworkProfile read_active_network_sovereignty_profile(
    const Environment& env, const std::optional<std::filesystem::path>& fallback_folder) {
  if (auto directory = config_dir(env)) {
    return read_settings_dir_network_profile(*directory, env, fallback_folder);
  }
  LoadedNetworkProfile loaded;
  if (fallback_folder) {
    loaded = read_profile_file(*fallback_folder);
    if (loaded.source == ProfileSource::file) loaded.source = ProfileSource::fallback;
  }
  apply_env_overrides(loaded.profile, env);
  return loaded;
}

NetworkSovereigntyProfile load_active_network_sovereignty_profile(
    const Environment& env, const std::optional<std::filesystem::path>& fallback_folder) {
  return read_active_network_sovereignty_profile(env, fallback_folder).profile;
}

base::Result<void> save_network_sovereignty_profile(const std::filesystem::path& folder,
                                                    const NetworkSovereigntyProfile& profile) {
  std::lock_guard lock(profile_write_mutex());
  return save_profile_locked(folder, profile);
}

base::Result<NetworkSovereigntyProfile> update_network_sovereignty_profile(
    const std::filesystem::path& folder,
    const std::function<void(NetworkSovereigntyProfile&)>& change) {
  std::lock_guard lock(profile_write_mutex());
  NetworkSovereigntyProfile profile = read_profile_file(folder).profile;
  change(profile);
  TRY(save_profile_locked(folder, profile));
  return profile;
}

}  // namespace varmello::sync
