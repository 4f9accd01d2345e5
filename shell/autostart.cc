#include "shell/autostart.h"

#include <cstdlib>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"

namespace varmello::shell {

namespace {

std::optional<std::filesystem::path> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> user_config_dir() {
  if (auto config = variable("XDG_CONFIG_HOME")) return config;
  if (auto home = variable("HOME")) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> user_data_dir() {
  if (auto data = variable("XDG_DATA_HOME")) return data;
  if (auto home = variable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

base::Result<std::filesystem::path> executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return base::Error::io(error.message());
  return path;
}

}  // namespace

static void update_marker(bool enabled);

std::optional<std::filesystem::path> linux_desktop_entry_path() {
  auto config = user_config_dir();
  if (!config) return std::nullopt;
  return *config / "autostart" / "quendrial-vurad.desktop";
}

std::optional<std::filesystem::path> marker_path() {
  if (auto config = user_config_dir()) return *config / kApplicationId / "autostart.disabled";
  if (auto data = user_data_dir()) return *data / kApplicationId / "autostart.disabled";
  return std::nullopt;
}

std::string desktop_entry_text(std::string_view executable) {
  // The Exec value is read in two steps, each with escapes of its own, so it is written in two.
  // First as a command line: inside the double quotes a backslash goes before '"', '`', '$' and
  // '\', and a literal '%' is "%%" (a single one starts a field code that the launcher expands).
  std::string command = "\"";
  for (char c : base::lossy_utf8(executable)) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') command.push_back('\\');
    if (c == '%') command.push_back('%');
    command.push_back(c);
  }
  command += "\" --autostart";
  // Then as a string value of the entry, which the reader decodes first: each backslash becomes
  // \\ (so a '$' of the path ends up as \\$ and a backslash as \\\\), and a line break takes the
  // escape \n or \r, since a real one would end the Exec line and start another key.
  std::string value;
  for (char c : command) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\r') {
      value += "\\r";
    } else {
      value.push_back(c);
    }
  }
  return "[Desktop Entry]\nType=Application\nName=Quendrial Zozuz\nExec=" + value +
         "\nX-GNOME-Autostart-enabled=true\n";
}

// Errors are ignored: the marker only records the user's choice for the next start.
static void update_marker(bool enabled) {
  auto marker = marker_path();
  if (!marker) return;
  std::error_code ignored;
  if (enabled) {
    std::filesystem::remove(*marker, ignored);
  } else {
    std::filesystem::create_directories(marker->parent_path(), ignored);
    (void)base::write_file_atomic(*marker, "disabled\n");
  }
}

bool is_enabled() {
  auto entry = linux_desktop_entry_path();
  if (!entry) return false;
  std::error_code error;
  return std::filesystem::symlink_status(*entry, error).type() !=
             std::filesystem::file_type::not_found &&
         !error;
}

base::Result<bool> set_enabled(bool enabled, const std::filesystem::path& executable) {
  update_marker(enabled);
  auto entry = linux_desktop_entry_path();
  if (!entry) return base::Error::invalid("HOME not set");
  std::error_code error;
  if (enabled) {
    std::filesystem::create_directories(entry->parent_path(), error);
    if (error) return base::Error::io(error.message());
    auto written = base::write_file_atomic(*entry, desktop_entry_text(executable.string()));
    // The whole error: its top alone names the file but not the system's reason.
    if (!written) return std::move(written).error();
    return true;
  }
  if (is_enabled()) {
    std::filesystem::remove(*entry, error);
    if (error) return base::Error::io(error.message());
  }
  return false;
}

base::Result<bool> set_enabled(bool enabled) {
  auto executable = executable_path();
  if (!executable) {
    update_marker(enabled);  // happens whatever the executable lookup says
    return executable.error();
  }
  return set_enabled(enabled, *executable);
}

void apply_startup_default() {
  if (auto marker = marker_path()) {
    std::error_code error;
    if (std::filesystem::exists(*marker, error)) return;
  }
  (void)set_enabled(true);
}

}  // namespace varmello::shell
