#pragma once
// The record the local service is started with, and the small functions that give its
// defaults: the configuration directory (with the legacy folder rule), the API token
// generator and the version text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::sync {
class Environment;
}

namespace varmello::daemon {

// The program's version, reported by health, diagnostics and the apps manifest.
inline constexpr std::string_view kProgramVersion = "2.32.0";
// The listen address that tries 47831, then 47832, then an ephemeral port.
inline constexpr std::string_view kAutoBind = "auto:47831";
inline constexpr std::string_view kDefaultBind = "127.0.0.1:47832";
inline constexpr std::string_view kDefaultUpdateRepo = "quendrial/quendrial-zozuz";

struct DaemonConfig {
  std::string bind{kDefaultBind};
  std::string api_token;
  std::filesystem::path locales_dir;
  std::filesystem::path workspaces_dir;
  std::filesystem::path vault_dir;
  std::filesystem::path snapshots_dir;
  std::string update_repo{kDefaultUpdateRepo};
  std::optional<std::filesystem::path> static_dir;
  bool enable_sync = false;
  bool isolated = false;
  // For tests: one https origin on a private or loopback host ("https://127.0.0.1:8443") that
  // the web-page probe may reach although the probe refuses such hosts otherwise; empty: none.
  std::string probe_private_origin;
  // The file the API token is kept in when the program was given one (`--token-file`): one of
  // the service's own files wherever it lies, walled off like its folders.
  std::optional<std::filesystem::path> token_file;

  // The defaults: every folder under config_base_dir(), a fresh token.
  static DaemonConfig defaults();
  // The same folders under `base` (what `--config-dir` gives).
  static DaemonConfig under(const std::filesystem::path& base);
};

// The application's configuration directory: QUENDRIAL_CONFIG_DIR when not blank (a blank
// value skips the legacy variable), else VARMELLO2_CONFIG_DIR when not blank, else under the
// home directory: ".config/quendrial" when it holds data, else ".config/varmello2" when that
// holds data or exists at all, else ".config/quendrial". Creates nothing.
std::filesystem::path config_base_dir();
std::filesystem::path config_base_dir(const sync::Environment& env);

// Whether `folder` holds the data of an earlier installation: "vault/catalog.db" or
// "profiles/registry.json" as regular files, or a "workspaces" directory.
bool dir_has_initialized_data(const std::filesystem::path& folder);

// The configuration folders under the home directory (".config/quendrial" and the legacy
// ".config/varmello2") that hold the data of an installation, whichever folder this run uses: a
// folder left behind by the other name, or the default folder of a run given another one, still
// holds the program's settings, keys and databases.
std::vector<std::filesystem::path> home_config_dirs_with_data(const sync::Environment& env);

// The configuration directory as the running service knows it: the parent of
// `workspaces_dir`, or `workspaces_dir` itself when it has no parent.
std::filesystem::path updater_base_dir(const std::filesystem::path& workspaces_dir);

// 24 random bytes as 48 lower-case hexadecimal characters.
std::string generate_session_token();

// Whether clients can present `token`: visible ASCII characters only (no space, tab or line
// break, nothing beyond ASCII), since the token header is trimmed and refused with other
// characters, and the page's link carries the token unencoded in its query.
bool is_presentable_api_token(std::string_view token);

}  // namespace varmello::daemon
