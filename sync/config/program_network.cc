/*
 * Settles the network mode from two places: the application's profile, and the sync settings
 * directory, which can only tighten it to local-only. The directory's own profile file is asked
 * first, then its env file.
 */
#include "sync/config/program_network.h"

#include "base/file_io.h"
#include "sync/config/settings.h"
#include "sync/config/settings_dir.h"

namespace varmello::sync {

bool sync_settings_say_local_only(const Environment& env) {
  auto directory = config_dir(env);
  if (!directory) return false;
  // The folder's own file, without the environment (whose mode the caller applies already).
  LoadedNetworkProfile own =
      read_network_sovereignty_profile(*directory, Environment::from_map({}));
  if (own.source != ProfileSource::missing &&
      own.profile.mode == NetworkSovereigntyMode::LocalOnly) {
    return true;
  }
  auto text = base::read_file(*directory / kEnvFileName);
  if (!text) return false;
  auto values = parse_env_file(*text);
  // The first key present decides alone, even if its value doesn't parse; the second is consulted
  // only when the first is absent.
  for (const char* key : {"VARMELLO_NETWORK_MODE", "QUENDRIAL_NETWORK_MODE"}) {
    auto found = values.find(key);
    if (found == values.end()) continue;
    auto mode = parse_network_sovereignty_mode(found->second);
    return mode && *mode == NetworkSovereigntyMode::LocalOnly;
  }
  return false;
}

NetworkSovereigntyProfile load_program_network_profile(const std::filesystem::path& app_config_dir,
                                                       const Environment& env) {
  NetworkSovereigntyProfile profile = load_network_sovereignty_profile(app_config_dir, env);
  // The sync settings are read only if the profile isn't local-only already. Just the mode
  // changes; the profile's other fields stay.
  if (profile.mode != NetworkSovereigntyMode::LocalOnly && sync_settings_say_local_only(env)) {
    profile.mode = NetworkSovereigntyMode::LocalOnly;
  }
  return profile;
}

}  // namespace varmello::sync
