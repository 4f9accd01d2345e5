#pragma once
// The sync settings file ".env" of the sync settings directory, the settings record Config read
// from it (with environment overrides), its first-run creation and the two updates the sync
// routes make, the device key "device.key" and the UI token "ui_token".
//
// Nothing here holds state: every call finds the directory (config_dir) and reads its files
// again, so a change of the environment takes effect at the next call.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "net/node_id.h"
#include "sync/config/environment.h"
#include "sync/config/sovereignty.h"

namespace varmello::sync {

// The issuer of the identity service used when VARMELLO_AUTH_MODE selects it: a setting.
inline constexpr std::string_view kDefaultIssuer = "https://id.veyrholt.eu";
// The device name that stands for "not chosen" in the settings file.
inline constexpr std::string_view kFallbackDeviceName = "varmello-node";
// The shortest interval between periodic sync rounds, in seconds.
inline constexpr std::uint64_t kMinimumSyncIntervalSecs = 3;
inline constexpr std::uint64_t kDefaultSyncIntervalSecs = 15;

// A host's node identity is derived from the sync key; a peer's is the random "device.key".
enum class Role { Host, Peer };
// "host" or "peer".
std::string_view role_text(Role role);
// The role from its text, trimmed, any letter case; otherwise "Invalid VARMELLO_ROLE '{}'
// (expected 'host' or 'peer')" with the trimmed, lower-cased text.
base::Result<Role> parse_role(std::string_view text);

// Pre-shared sync key; carries the key in display form.
struct PskAuth {
  std::string key;
  friend bool operator==(const PskAuth&, const PskAuth&) = default;
};
// Sign-in through the identity service.
struct OidcAuth {
  std::string issuer;
  std::string client_id;  // empty when not set
  friend bool operator==(const OidcAuth&, const OidcAuth&) = default;
};
using AuthMode = std::variant<PskAuth, OidcAuth>;

// The sync settings. The settings file is its only persistent form.
struct Config {
  std::string key;             // display form ("VL-XXXX-...")
  std::string normalized_key;  // canonical form ("VLXXXX...")
  std::filesystem::path sync_dir;
  std::string device_name;
  std::string update_repo;
  AuthMode auth_mode;
  std::optional<std::string> custom_relay_url;
  std::uint64_t sync_interval_secs = kDefaultSyncIntervalSecs;
  Role role = Role::Peer;
  NetworkSovereigntyMode network_mode = NetworkSovereigntyMode::EuVeyrholt;

  // Reads ".env" of config_dir with the environment overrides. `profile_fallback` is the
  // folder whose network profile stands in for a missing active one (see sovereignty.h).
  static base::Result<Config> load(
      const Environment& env = Environment::process(),
      const std::optional<std::filesystem::path>& profile_fallback = std::nullopt);
  // The same for the settings file of `directory`, with the network profile of `directory`
  // (load passes config_dir).
  static base::Result<Config> load_from(
      const std::filesystem::path& directory, const Environment& env = Environment::process(),
      const std::optional<std::filesystem::path>& profile_fallback = std::nullopt);

  // Writes the settings file into `directory` (created when missing) through ".env.env.tmp"
  // (mode 0600) renamed over ".env"; returns the path of ".env". A value holding a line break
  // is refused: it would add lines of its own to the file.
  base::Result<std::filesystem::path> save_env_to(const std::filesystem::path& directory) const;

  // This machine's node secret key for the folder-sync endpoint: derived from the sync key for
  // the host; for a peer, "device.key" of config_dir, created on first use.
  base::Result<net::SecretKey> load_or_create_device_secret(
      const Environment& env = Environment::process()) const;
  base::Result<net::SecretKey> load_or_create_device_secret_in(
      const std::filesystem::path& directory) const;

  friend bool operator==(const Config&, const Config&) = default;
};

struct ConfigInit {
  Config config;
  bool created = false;  // this call created the settings file
};

struct ConfigChange {
  Config config;
  bool changed = false;  // the settings file was rewritten
};

// The values of a settings file text: "KEY=value" lines, trimmed, quotes stripped; comments,
// blank lines and lines without "=" skipped; a repeated key keeps its last value.
std::map<std::string, std::string> parse_env_file(std::string_view text);

// The synchronised folder when the settings name none: VARMELLO_MOBILE_HOME/Varmello, else
// the parent of VARMELLO_CONFIG_DIR joined with QuendrialFiles/Varmello, else HOME/Varmello;
// otherwise "Could not determine home directory".
base::Result<std::filesystem::path> default_sync_dir(
    const Environment& env = Environment::process());

// HOSTNAME, else COMPUTERNAME, else the output of "hostname -s"; "varmello-node" when the
// chosen value is empty or the command gives nothing usable. Never fails.
std::string default_device_name(const Environment& env = Environment::process());

// "~" is HOME, "~/rest" is HOME/rest; any other text (or no HOME) is a literal path.
std::filesystem::path expand_tilde(std::string_view text,
                                   const Environment& env = Environment::process());

// Whether two sync folder paths name the same folder component by component: a trailing or
// doubled separator and a "." inside the path count for nothing ("/a/b/" is "/a/b").
bool same_folder_path(const std::filesystem::path& a, const std::filesystem::path& b);

// First-run initialisation: when config_dir has no ".env" and VARMELLO_KEY is not in the
// environment, writes a settings file with a fresh key (role host, interval 15) and creates the
// sync folder. Returns the loaded settings and whether this call created the file.
base::Result<ConfigInit> ensure_or_auto_init(
    const Environment& env = Environment::process(),
    const std::optional<std::filesystem::path>& profile_fallback = std::nullopt);
base::Result<ConfigInit> ensure_or_auto_init_in_dir(
    const std::filesystem::path& directory, const Environment& env = Environment::process(),
    const std::optional<std::filesystem::path>& profile_fallback = std::nullopt);

// A new sync key: the given one (role peer) or, when none or blank, a generated one (role
// host). When the key really changed, rewrites the settings file and deletes "peers.json" and
// "peer_snapshots.json" of the directory.
base::Result<ConfigChange> apply_new_sync_key(const Config& settings,
                                              const std::optional<std::string>& key,
                                              const Environment& env = Environment::process());
base::Result<ConfigChange> apply_new_sync_key_in_dir(const Config& settings,
                                                     const std::optional<std::string>& key,
                                                     const std::filesystem::path& directory);

// A new sync folder (created), device name or interval; rewrites the settings file only when a
// value changed.
base::Result<ConfigChange> apply_sync_settings(const Config& settings,
                                               const std::optional<std::filesystem::path>& sync_dir,
                                               const std::optional<std::string>& device_name,
                                               std::optional<std::uint64_t> interval_secs,
                                               const Environment& env = Environment::process());
base::Result<ConfigChange> apply_sync_settings_in_dir(
    const Config& settings, const std::optional<std::filesystem::path>& sync_dir,
    const std::optional<std::string>& device_name, std::optional<std::uint64_t> interval_secs,
    const std::filesystem::path& directory, const Environment& env = Environment::process());

// The sync service's local HTTP credential: "ui_token" of config_dir when it holds at least 16
// characters, otherwise a fresh 32-digit token stored there (mode 0600). Never fails: a token
// that cannot be stored is still returned.
std::string load_or_create_ui_token(const Environment& env = Environment::process());

}  // namespace varmello::sync
