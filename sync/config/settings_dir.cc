/*
 * Resolves the settings directory from environment variables and builds on that one answer for
 * both the file paths and the log. The path functions share a helper that joins a name to
 * config_dir and passes its error on, so a new file needs just its name and one more wrapper.
 * Nothing is cached: a changed environment takes effect on the next call. Only the log function
 * touches the disk.
 */
#include "sync/config/settings_dir.h"

#include <fcntl.h>

#include <ctime>
#include <string>
#include <system_error>

#include "base/syscall.h"
#include "sync/config/state_file_internal.h"

namespace varmello::sync {
namespace {

base::Result<std::filesystem::path> file_in_config_dir(std::string_view name,
                                                       const Environment& env) {
  // TRY leaves the function with config_dir's error, so the join below runs just with a usable
  // directory.
  std::filesystem::path directory = TRY(config_dir(env));
  return directory / name;
}

std::string local_time_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  // The text takes 19 characters plus the terminator, which fits the 32 bytes; strftime returns
  // the length without the terminator.
  std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, length);
}

}  // namespace

base::Result<std::filesystem::path> home_dir(const Environment& env) {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    // Emptiness is the test here, not blankness, so an empty HOME falls through to USERPROFILE.
    std::optional<std::string> value = env.text(name);
    if (value && !value->empty()) return std::filesystem::path(*value);
  }
  return base::Error::not_found("Could not determine home directory")
      .with_cause(base::Error::not_found("environment variable not found"));
}

base::Result<std::filesystem::path> config_dir(const Environment& env) {
  if (std::optional<std::string> directory = env.non_blank("VARMELLO_CONFIG_DIR")) {
    return std::filesystem::path(*directory);
  }
  if (std::optional<std::string> mobile_home = env.non_blank("VARMELLO_MOBILE_HOME")) {
    return std::filesystem::path(*mobile_home) / ".varmello-sync";
  }
  std::filesystem::path home = TRY(home_dir(env));
  return home / ".config" / "varmello";
}

base::Result<std::filesystem::path> peers_file_path(const Environment& env) {
  return file_in_config_dir(kPeersFileName, env);
}
base::Result<std::filesystem::path> state_file_path(const Environment& env) {
  return file_in_config_dir(kStateFileName, env);
}
base::Result<std::filesystem::path> permissions_file_path(const Environment& env) {
  return file_in_config_dir(kPermissionsFileName, env);
}
base::Result<std::filesystem::path> dashboard_url_file_path(const Environment& env) {
  return file_in_config_dir(kDashboardUrlFileName, env);
}
base::Result<std::filesystem::path> peer_snapshots_file_path(const Environment& env) {
  return file_in_config_dir(kPeerSnapshotsFileName, env);
}

void append_log_line(std::string_view text, const Environment& env) {
  auto directory = config_dir(env);
  if (!directory) return;
  if (!internal::make_directories(*directory)) return;
  auto file = base::sys::open(*directory / kLogFileName, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (!file) return;
  // The line is put together first and handed over in one call, which keeps the stamp, text and
  // line feed together.
  std::string line = "[" + local_time_stamp() + "] ";
  line += text;
  line += '\n';
  (void)base::sys::write_all(file->get(), line);
}

}  // namespace varmello::sync
