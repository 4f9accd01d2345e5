/*
 * Turns the settings folder's ".env", the environment and the network profile into one Config, and
 * writes changed settings back. The loaders pass through load_settings, where a SettingsLookup
 * lets the environment win over the file before each value is parsed. The update functions copy
 * the given Config, change the copy, and save it only when something differs, so the caller's
 * record stays as it was. Checks run before anything is written, and folders are made before the
 * files that need them. The device key and the UI token live beside ".env" as small files of their
 * own, created on first use.
 */
#include "sync/config/settings.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/folder_owner.h"
#include "base/process.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/random.h"
#include "crypto/secure_memory.h"
#include "sync/config/settings_dir.h"
#include "sync/config/state_file_internal.h"
#include "sync/config/sync_key.h"
#include "sync/config/text_codecs_internal.h"

namespace varmello::sync {
namespace {

// A settings value: a non-blank environment variable of the same name wins (untrimmed);
// otherwise the file's value, when not blank.
class SettingsLookup {
 public:
  // Keeps a reference to the environment but takes over the file's map, so the Environment must
  // outlive the lookup; load_settings uses one only as a local.
  SettingsLookup(const Environment& env, std::map<std::string, std::string> file)
      : env_(env), file_(std::move(file)) {}

  std::optional<std::string> get(const std::string& key) const {
    if (auto value = env_.non_blank(key)) return value;
    auto found = file_.find(key);
    // A blank value counts as unset, so a line such as "VARMELLO_ROLE=" leaves the default role in
    // place instead of failing in parse_role. The value is returned untrimmed; callers that care
    // trim it themselves.
    if (found == file_.end() || base::trim_white_space(found->second).empty()) return std::nullopt;
    return found->second;
  }

  // The first of two keys that has a value.
  std::optional<std::string> get_either(const std::string& first, const std::string& second) const {
    // The order of the keys outranks the order of the sources: the first key set only in the file
    // still wins over the second key set in the environment.
    if (auto value = get(first)) return value;
    return get(second);
  }

 private:
  const Environment& env_;
  std::map<std::string, std::string> file_;
};

// `text` without every leading and trailing `quote`.
std::string_view strip_quote(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

// Raises short intervals to the minimum: 0, 1, 2 and 3 all give 3, while 4 and above pass
// unchanged. Both loading and apply_sync_settings_in_dir go through here, so a hand-edited file
// and a request obey the same floor.
std::uint64_t clamp_interval(std::uint64_t seconds) {
  return seconds < 4 ? kMinimumSyncIntervalSecs : seconds;
}

// Reads the whole file and refuses text that is not valid UTF-8, with the encoding problem
// attached as the cause. Settings and device key both come through here, so their parsers see only
// valid text.
base::Result<std::string> read_text_file(const std::filesystem::path& path) {
  std::string text = TRY(base::read_file(path));
  if (!base::is_valid_utf8(text)) {
    return base::Error::invalid("read " + path.native())
        .with_cause(base::Error::invalid("stream did not contain valid UTF-8"));
  }
  return text;
}

// Whether `path` is known to be absent (stat failed with "not found"). Any other failure of
// stat counts as present, so that a file we cannot inspect is never replaced.
bool is_absent(const std::filesystem::path& path) {
  auto status = base::sys::stat(path);
  return !status && status.error().kind() == base::ErrorKind::not_found;
}

// A file that is already gone counts as success, so a removal can be repeated; other unlink
// failures are returned with the system error as the cause.
base::Result<void> remove_stale(const std::filesystem::path& directory, std::string_view name) {
  auto removed = base::sys::unlink(directory / name);
  if (!removed && removed.error().kind() != base::ErrorKind::not_found) {
    return base::Error::io("Failed to remove stale " + std::string(name))
        .with_cause(std::move(removed).error());
  }
  return base::ok();
}

// The key name is passed in only for the message. The value itself is left out of the error, which
// matters for VARMELLO_KEY.
base::Result<void> refuse_line_break(std::string_view key, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return base::Error::invalid("Invalid " + std::string(key) + ": line breaks are not allowed");
  }
  return base::ok();
}

// The values the settings file writes as they are: none may hold a line break, which would end
// its line and let the rest be read as a setting of its own. Nor may the sync folder hold a NUL
// byte: the system ends the path there, so the folder made and synchronised would be another one
// than the one checked and stored ("<own folder>/new\0/../../x" passes as "x" and is made, and
// then synchronised, inside the service's own folder).
base::Result<void> refuse_unsavable(const Config& config) {
  TRY(refuse_line_break("VARMELLO_KEY", config.key));
  // The check runs on the same text conversion that save_env_to writes, so what is tested is what
  // ends up in the file.
  const std::string sync_dir_text = base::path_to_text(config.sync_dir);
  TRY(refuse_line_break("VARMELLO_SYNC_DIR", sync_dir_text));
  if (sync_dir_text.find('\0') != std::string::npos) {
    return base::Error::invalid("Invalid VARMELLO_SYNC_DIR: NUL bytes are not allowed");
  }
  TRY(refuse_line_break("VARMELLO_DEVICE_NAME", config.device_name));
  TRY(refuse_line_break("VARMELLO_UPDATE_REPO", config.update_repo));
  return base::ok();
}

// The first line of every settings file this program writes.
constexpr std::string_view kWrittenHeader =
    "# Varmello konfiguráció (P2P titkosított fájlszinkron)";

// Whether `text` is a settings file this program wrote that stops before its folder line ends.
// The writer always writes the VARMELLO_SYNC_DIR line, whole and followed by more lines; a file
// cut short (an interrupted copy, a full disk under another tool) would otherwise run the
// default folder with the state of the real one. Files written by hand are read as they are.
bool written_file_cut_before_its_folder(std::string_view text) {
  // The header must match byte for byte. Changing kWrittenHeader would make files written with the
  // old text count as handwritten, and the check below would no longer cover them.
  if (!text.starts_with(kWrittenHeader)) return false;
  // The leading line break ties the match to the start of a line, so a comment like "#
  // VARMELLO_SYNC_DIR=" is not taken for the folder line.
  constexpr std::string_view kFolderLine = "\nVARMELLO_SYNC_DIR=";
  auto at = text.find(kFolderLine);
  // The folder line counts as whole only when a line break follows its value. Text ending in
  // "VARMELLO_SYNC_DIR=/home/a/Sy" is cut, since the path may have been longer; with a line break
  // after it the file passes, even if later lines are missing.
  return at == std::string_view::npos ||
         text.find('\n', at + kFolderLine.size()) == std::string_view::npos;
}

// Sixteen random bytes become 32 hex digits, which is above the 16 characters
// load_or_create_ui_token asks of a stored token.
std::string fresh_token() { return base::hex_encode(crypto::random_array<16>()); }

// Builds the Config in one pass. A bad key, role or interval stops the load with an error, while
// an unknown network mode or a missing optional value falls back. `directory` supplies both the
// ".env" file and the network profile.
base::Result<Config> load_settings(const std::filesystem::path& directory, const Environment& env,
                                   const std::optional<std::filesystem::path>& profile_fallback) {
  std::filesystem::path env_path = directory / kEnvFileName;
  std::map<std::string, std::string> file_values;
  // A missing file is accepted when the environment has VARMELLO_KEY: file_values then stays empty
  // and the remaining settings come from the environment or the defaults.
  if (!base::sys::stat(env_path)) {
    if (!env.text("VARMELLO_KEY")) {
      return base::Error::not_found("Configuration not found at " + env_path.native() +
                                    ". Run `varmello init` first.");
    }
  } else {
    auto text = read_text_file(env_path);
    if (!text) {
      return base::Error::io("Failed to read " + env_path.native())
          .with_cause(std::move(text).error());
    }
    // When the environment names the folder, the file's folder line is not used, so a cut file
    // cannot lead to the wrong folder and the check is skipped.
    if (!env.non_blank("VARMELLO_SYNC_DIR") && written_file_cut_before_its_folder(*text)) {
      return base::Error::invalid("Sync settings file " + env_path.native() +
                                  " is cut short before its VARMELLO_SYNC_DIR line ends; sync "
                                  "does not start with another folder");
    }
    file_values = parse_env_file(*text);
  }
  SettingsLookup lookup(env, std::move(file_values));

  Config config;
  auto key = lookup.get("VARMELLO_KEY");
  if (!key) return base::Error::invalid("Missing VARMELLO_KEY in .env");
  // The key is first reduced to its canonical form and the display form is rebuilt from that, so
  // the two fields agree however the key was typed.
  config.normalized_key = TRY(normalize_key(*key));
  config.key = format_key(config.normalized_key);

  if (auto role = lookup.get("VARMELLO_ROLE")) config.role = TRY(parse_role(*role));

  if (auto sync_dir = lookup.get("VARMELLO_SYNC_DIR")) {
    config.sync_dir = expand_tilde(*sync_dir, env);
  } else {
    config.sync_dir = TRY(default_sync_dir(env));
  }

  auto device_name = lookup.get("VARMELLO_DEVICE_NAME");
  // The fallback name stored in a file means no name was chosen. " Varmello-Node " also matches
  // after trimming and lower-casing, so the machine's own name is looked up again at each load.
  if (!device_name ||
      base::ascii_lowercase(base::trim_white_space(*device_name)) == kFallbackDeviceName) {
    config.device_name = default_device_name(env);
  } else {
    config.device_name = *device_name;
  }

  if (auto interval = lookup.get("VARMELLO_SYNC_INTERVAL_SECS")) {
    auto seconds = internal::parse_u64(*interval);
    // An interval that does not parse is an error and not a silent default; the default of 15
    // seconds applies only when the setting is missing or blank.
    if (!seconds) {
      return base::Error::invalid("Invalid VARMELLO_SYNC_INTERVAL_SECS")
          .with_cause(std::move(seconds).error());
    }
    config.sync_interval_secs = clamp_interval(*seconds);
  }

  // The comparison is exact, without the trimming and lower-casing that the role gets. Any other
  // value, or none, selects the pre-shared key.
  if (lookup.get("VARMELLO_AUTH_MODE") == "quendrial") {
    config.auth_mode =
        OidcAuth{lookup.get("QUENDRIAL_ISSUER").value_or(std::string(kDefaultIssuer)),
                 lookup.get("QUENDRIAL_CLIENT_ID").value_or("")};
  } else {
    config.auth_mode = PskAuth{config.key};
  }

  config.update_repo =
      lookup.get("VARMELLO_UPDATE_REPO").value_or(std::string(kDefaultReleaseRepository));

  // The profile gives the starting values for network mode and relay address, and the settings
  // read below override each of them separately.
  NetworkSovereigntyProfile profile =
      read_settings_dir_network_profile(directory, env, profile_fallback).profile;
  config.network_mode = profile.mode;
  if (auto mode_text = lookup.get_either("VARMELLO_NETWORK_MODE", "QUENDRIAL_NETWORK_MODE")) {
    // Text that names no known mode is ignored, which keeps the profile's mode and lets the load
    // go on.
    if (auto mode = parse_network_sovereignty_mode(*mode_text)) config.network_mode = *mode;
  }
  config.custom_relay_url =
      lookup.get_either("VARMELLO_CUSTOM_RELAY_URL", "QUENDRIAL_CUSTOM_RELAY_URL");
  if (!config.custom_relay_url) config.custom_relay_url = profile.relay_url;
  return config;
}

}  // namespace

// Compared as plain "==", the folder the dashboard shows, sent back with a "/" at its end, was a
// new folder: the engine restarted on the same files without their sync state (every deletion and
// every agreed version forgotten).
bool same_folder_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto components = [](const std::filesystem::path& path) {
    std::vector<std::filesystem::path> kept;
    for (const auto& element : path) {
      // A trailing separator shows up as an empty element and is dropped, so "/a/b/" equals
      // "/a/b". A "." is kept only as the first element, so "." does not become an empty path. The
      // comparison is by text alone: ".." is not resolved and links are not followed.
      if (element.empty() || (element == "." && !kept.empty())) continue;
      kept.push_back(element);
    }
    return kept;
  };
  return components(a) == components(b);
}

std::string_view role_text(Role role) { return role == Role::Host ? "host" : "peer"; }

base::Result<Role> parse_role(std::string_view text) {
  std::string lower = base::ascii_lowercase(base::trim_white_space(text));
  if (lower == "host") return Role::Host;
  if (lower == "peer") return Role::Peer;
  return base::Error::invalid("Invalid VARMELLO_ROLE '" + lower + "' (expected 'host' or 'peer')");
}

std::map<std::string, std::string> parse_env_file(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Moves past the line before it is parsed, so every `continue` below still makes progress.
    // Without a final line break the rest becomes empty and the loop ends after this line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_white_space(line);
    if (line.empty() || line.starts_with('#')) continue;
    // Splits at the first "=" only, so a value may contain more of them: "A=b=c" gives "b=c" for
    // "A".
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = base::trim_white_space(line.substr(0, equals));
    std::string_view value = base::trim_white_space(line.substr(equals + 1));
    // Double quotes go first, then single ones. Trimming happened before this, so blanks inside
    // the quotes survive: a value written as "\" x \"" keeps its spaces.
    value = strip_quote(strip_quote(value, '"'), '\'');
    values[std::string(key)] = std::string(value);
  }
  return values;
}

base::Result<std::filesystem::path> default_sync_dir(const Environment& env) {
  if (auto mobile_home = env.non_blank("VARMELLO_MOBILE_HOME")) {
    return std::filesystem::path(*mobile_home) / "Varmello";
  }
  if (auto directory = env.non_blank("VARMELLO_CONFIG_DIR")) {
    // Trailing separators must go before parent_path is taken. "/data/app/config/" would otherwise
    // give "/data/app/config" as its own parent; stripped, it gives "/data/app" and the result
    // "/data/app/QuendrialFiles/Varmello". A bare "/" is left to the home folder below.
    std::string text = *directory;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text != "/") {
      return std::filesystem::path(text).parent_path() / "QuendrialFiles" / "Varmello";
    }
  }
  auto home = home_dir(env);
  if (!home) return base::Error::not_found("Could not determine home directory");
  return *home / "Varmello";
}

std::string default_device_name(const Environment& env) {
  std::optional<std::string> chosen = env.text("HOSTNAME");
  if (!chosen) chosen = env.text("COMPUTERNAME");
  // A variable that is set but empty ends the search with the fallback name; the command is run
  // only when neither variable is set.
  if (chosen) return chosen->empty() ? std::string(kFallbackDeviceName) : *chosen;

  base::ProcessRequest request;
  request.program = "hostname";
  request.args = {"-s"};
  // Bounds the wait, since loading the settings can run this command and must not hang on it.
  request.timeout = std::chrono::seconds(5);
  // The command is looked up on the PATH of the environment the caller reads.
  if (auto path = env.text("PATH")) request.env_overrides.emplace_back("PATH", *path);
  auto output = base::run_process(request);
  if (!output || !base::is_valid_utf8(output->stdout_text)) {
    return std::string(kFallbackDeviceName);
  }
  std::string_view name = base::trim_white_space(output->stdout_text);
  return name.empty() ? std::string(kFallbackDeviceName) : std::string(name);
}

std::filesystem::path expand_tilde(std::string_view text, const Environment& env) {
  auto home = env.text("HOME");
  if (home) {
    if (text == "~") return std::filesystem::path(*home);
    if (text.starts_with("~/")) {
      // The rest is below the home folder: a second separator would make it absolute, and the
      // join would then drop the home folder ("~//etc" is not "/etc").
      std::string_view rest = text.substr(2);
      // find_first_not_of gives npos when nothing but separators is left; the min turns that into
      // the whole length, as remove_prefix must not go past the end. "~//etc" leaves "etc", and
      // "~/" leaves an empty rest.
      rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
      return std::filesystem::path(*home) / rest;
    }
  }
  return std::filesystem::path(text);
}

base::Result<Config> Config::load(const Environment& env,
                                  const std::optional<std::filesystem::path>& profile_fallback) {
  std::filesystem::path directory = TRY(config_dir(env));
  return load_settings(directory, env, profile_fallback);
}

base::Result<Config> Config::load_from(
    const std::filesystem::path& directory, const Environment& env,
    const std::optional<std::filesystem::path>& profile_fallback) {
  return load_settings(directory, env, profile_fallback);
}

base::Result<std::filesystem::path> Config::save_env_to(
    const std::filesystem::path& directory) const {
  std::string sync_dir_text = base::path_to_text(sync_dir);
  // Runs before the folder is made, so a refused value leaves neither a new folder nor a changed
  // file.
  TRY(refuse_unsavable(*this));
  TRY(internal::make_directories(directory));

  std::string text;
  auto line = [&text](std::string_view part, std::string_view value = {}) {
    text += part;
    text += value;
    text += '\n';
  };
  line(kWrittenHeader);
  line("# Másold át a VARMELLO_KEY értéket a többi gépre is!");
  line("VARMELLO_KEY=", key);
  line("VARMELLO_ROLE=", role_text(role));
  // Must stay a whole line with others after it: written_file_cut_before_its_folder relies on this
  // to tell a complete file from a cut one.
  line("VARMELLO_SYNC_DIR=", sync_dir_text);
  line("VARMELLO_DEVICE_NAME=", device_name);
  line("VARMELLO_SYNC_INTERVAL_SECS=", std::to_string(sync_interval_secs));
  line("VARMELLO_AUTH_MODE=psk");
  line("VARMELLO_UPDATE_REPO=", update_repo);
  line("");
  line("# Jövőbeli Quendrial ID OAuth belépéshez fenntartva:");
  line("# QUENDRIAL_ISSUER=", kDefaultIssuer);
  line("# QUENDRIAL_CLIENT_ID=");

  std::filesystem::path target = directory / kEnvFileName;
  // The text goes to a sibling file that then replaces the target, so a failed write leaves the
  // previous settings in place.
  TRY(base::write_file_atomic_via(target, internal::temporary_sibling(target, "env.tmp"), text,
                                  base::FileMode::private_0600));
  return target;
}

base::Result<net::SecretKey> Config::load_or_create_device_secret(const Environment& env) const {
  // A host needs no settings folder for its identity, so this returns before config_dir gets a
  // chance to fail.
  if (role == Role::Host) return derive_host_secret_key(normalized_key);
  std::filesystem::path directory = TRY(config_dir(env));
  return load_or_create_device_secret_in(directory);
}

base::Result<net::SecretKey> Config::load_or_create_device_secret_in(
    const std::filesystem::path& directory) const {
  if (role == Role::Host) return derive_host_secret_key(normalized_key);
  std::filesystem::path path = directory / kDeviceKeyFileName;
  auto status = base::sys::stat(path);
  if (!status) {
    // Only a missing file leads to a new key. Other failures are returned, because replacing a key
    // that merely could not be inspected would give this peer a new node identity.
    if (status.error().kind() != base::ErrorKind::not_found) return std::move(status).error();
    TRY(internal::make_directories(directory));
    net::SecretKey secret = net::SecretKey::generate();
    // The key is returned only once it is stored; otherwise the peer would run under an identity
    // that is gone at the next start.
    TRY(base::write_file_atomic_via(path, internal::temporary_sibling(path, "key.tmp"),
                                    base::hex_encode(secret.seed()), base::FileMode::private_0600));
    return secret;
  }
  std::string text = TRY(read_text_file(path));
  auto bytes = base::hex_decode(base::trim_white_space(text));
  if (!bytes) {
    return base::Error::invalid("Invalid device.key hex").with_cause(std::move(bytes).error());
  }
  // The size is checked after decoding, so the file must hold 64 hex digits, with blanks around
  // them allowed.
  if (bytes->size() != crypto::kEd25519SeedSize) {
    return base::Error::invalid("device.key must be 32 bytes");
  }
  auto secret = net::SecretKey::from_bytes(*bytes);
  // Wipes the decoded seed and its hex text once the key object has been built from them. The
  // order matters: from_bytes has to read the seed first.
  crypto::secure_zero(*bytes);
  crypto::secure_zero(text);
  return secret;
}

base::Result<ConfigInit> ensure_or_auto_init(
    const Environment& env, const std::optional<std::filesystem::path>& profile_fallback) {
  std::filesystem::path directory = TRY(config_dir(env));
  return ensure_or_auto_init_in_dir(directory, env, profile_fallback);
}

namespace {}  // namespace

base::Result<ConfigInit> ensure_or_auto_init_in_dir(
    const std::filesystem::path& directory, const Environment& env,
    const std::optional<std::filesystem::path>& profile_fallback) {
  // The folder's settings choose the sync key, the synchronised folder and the peers.
  TRY(base::check_folder_is_ours(directory, "sync settings folder", /*missing_is_fine=*/true));
  // A ".env" that cannot be inspected also takes this path, so a fresh key is not written over it.
  // With VARMELLO_KEY in the environment no file is created either.
  if (!is_absent(directory / kEnvFileName) || env.text("VARMELLO_KEY")) {
    return ConfigInit{TRY(load_settings(directory, env, profile_fallback)), false};
  }
  Config fresh;
  fresh.normalized_key = TRY(normalize_key(generate_sync_key()));
  fresh.key = format_key(fresh.normalized_key);
  fresh.role = Role::Host;
  fresh.sync_dir = TRY(default_sync_dir(env));
  fresh.device_name = default_device_name(env);
  fresh.sync_interval_secs = kDefaultSyncIntervalSecs;
  fresh.update_repo = kDefaultReleaseRepository;
  fresh.auth_mode = PskAuth{fresh.key};
  TRY(fresh.save_env_to(directory));
  TRY(internal::make_directories(fresh.sync_dir));
  // Loads again instead of returning `fresh`, so that environment overrides and the network
  // profile, which `fresh` does not carry, are part of the result.
  return ConfigInit{TRY(load_settings(directory, env, profile_fallback)), true};
}

base::Result<ConfigChange> apply_new_sync_key(const Config& settings,
                                              const std::optional<std::string>& key,
                                              const Environment& env) {
  std::filesystem::path directory = TRY(config_dir(env));
  return apply_new_sync_key_in_dir(settings, key, directory);
}

base::Result<ConfigChange> apply_new_sync_key_in_dir(const Config& settings,
                                                     const std::optional<std::string>& key,
                                                     const std::filesystem::path& directory) {
  Config copy = settings;
  // The source of the key sets the role: a key that was handed over joins an existing group as a
  // peer, a generated one starts a new group with this machine as host.
  if (key && !base::trim_white_space(*key).empty()) {
    copy.normalized_key = TRY(normalize_key(*key));
    copy.role = Role::Peer;
  } else {
    copy.normalized_key = TRY(normalize_key(generate_sync_key()));
    copy.role = Role::Host;
  }
  copy.key = format_key(copy.normalized_key);
  // PskAuth holds its own copy of the display key, which has to follow the new one; the identity
  // service mode holds no key and is left alone.
  if (auto* psk = std::get_if<PskAuth>(&copy.auth_mode)) psk->key = copy.key;
  if (copy.normalized_key == settings.normalized_key) return ConfigChange{std::move(copy), false};

  // Saved before the peer files are removed: if the save fails, the old key stays in force and its
  // peers are still known.
  TRY(copy.save_env_to(directory));
  // The known peers and their snapshots belong to the old key's group.
  TRY(remove_stale(directory, kPeersFileName));
  TRY(remove_stale(directory, kPeerSnapshotsFileName));
  return ConfigChange{std::move(copy), true};
}

base::Result<ConfigChange> apply_sync_settings(const Config& settings,
                                               const std::optional<std::filesystem::path>& sync_dir,
                                               const std::optional<std::string>& device_name,
                                               std::optional<std::uint64_t> interval_secs,
                                               const Environment& env) {
  std::filesystem::path directory = TRY(config_dir(env));
  return apply_sync_settings_in_dir(settings, sync_dir, device_name, interval_secs, directory, env);
}

base::Result<ConfigChange> apply_sync_settings_in_dir(
    const Config& settings, const std::optional<std::filesystem::path>& sync_dir,
    const std::optional<std::string>& device_name, std::optional<std::uint64_t> interval_secs,
    const std::filesystem::path& directory, const Environment& env) {
  Config copy = settings;
  bool changed = false;
  bool new_folder = false;
  if (sync_dir) {
    std::string text(base::trim_white_space(base::path_to_text(*sync_dir)));
    // A "~" is expanded before the comparison, so "~/Varmello" does not count as a new folder when
    // the settings already hold the full path. Blank text gives an empty path and is ignored.
    std::filesystem::path path = expand_tilde(text, env);
    if (!path.empty() && !same_folder_path(path, copy.sync_dir)) {
      copy.sync_dir = std::move(path);
      changed = new_folder = true;
    }
  }
  if (device_name) {
    std::string_view name = base::trim_white_space(*device_name);
    if (!name.empty() && name != copy.device_name) {
      copy.device_name = std::string(name);
      changed = true;
    }
  }
  if (interval_secs) {
    // Compared after the minimum is applied: a request for 1 second when 3 is already set changes
    // nothing and writes no file.
    std::uint64_t seconds = clamp_interval(*interval_secs);
    if (seconds != copy.sync_interval_secs) {
      copy.sync_interval_secs = seconds;
      changed = true;
    }
  }
  if (!changed) return ConfigChange{std::move(copy), false};
  // Checked before the folder is made: a change that cannot be saved leaves nothing behind.
  TRY(refuse_unsavable(copy));
  if (new_folder) {
    // The folder is made before the settings are saved, so the file does not come to name a folder
    // that could not be created.
    auto created = internal::make_directories(copy.sync_dir);
    if (!created) {
      return base::Error::io("Failed to create sync dir " + copy.sync_dir.native())
          .with_cause(std::move(created).error());
    }
  }
  TRY(copy.save_env_to(directory));
  return ConfigChange{std::move(copy), true};
}

std::string load_or_create_ui_token(const Environment& env) {
  auto directory = config_dir(env);
  // With no settings folder there is nowhere to keep a token, so each call returns a different
  // one.
  if (!directory) return fresh_token();
  std::filesystem::path path = *directory / kUiTokenFileName;
  if (auto text = base::read_file(path); text && base::is_valid_utf8(*text)) {
    std::string_view token = base::trim_white_space(*text);
    // A stored token that is too short, such as an empty or cut file, is not used; a new one is
    // written over it.
    if (token.size() >= 16) return std::string(token);
  }
  std::string token = fresh_token();
  // Failures to make the folder or write the file are ignored on purpose. The token still works
  // for the caller that holds it, but the next call will not find it.
  if (internal::make_directories(*directory)) {
    (void)base::write_file_atomic(path, token, base::FileMode::private_0600);
  }
  return token;
}

}  // namespace varmello::sync
