#pragma once
// The software catalogue: the installed desktop programs from the system's and the user's
// desktop entries, each with its icon found through the icon theme and copied as PNG into the
// icon cache folder ("icon_cache" of the configuration directory), which the app-icon route
// serves. Cached for ten minutes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/probe_environment.h"
#include "monitor/records.h"

namespace varmello::monitor {

struct CatalogEntry {
  MonitorSoftwareItemDto item;
  std::optional<std::filesystem::path> icon_path;  // the copy in the icon cache folder
};

// Name to file-name key: trimmed, ASCII lower case, every other character one "_".
std::string sanitize_icon_key(std::string_view name);

// The PNG file of an icon name (or absolute path) in the icon theme folders; nothing when the
// theme has no PNG for it.
std::optional<std::filesystem::path> lookup_theme_icon(const ProbeEnvironment& environment,
                                                       std::string_view icon);

// Scans the desktop entries; icons are copied into `icon_cache_dir` (when not empty).
std::vector<CatalogEntry> scan_software_catalog(const ProbeEnvironment& environment,
                                                const std::filesystem::path& icon_cache_dir);
std::vector<CatalogEntry> collect_software_catalog_raw(bool force,
                                                       const std::filesystem::path& icon_cache_dir);

// The catalogue program with an icon that `name` (a process or program name) stands for.
std::optional<std::string> match_software_icon_name(std::string_view name,
                                                    const std::vector<CatalogEntry>& catalog);

// The icon folder of a configuration directory.
std::filesystem::path icon_cache_dir_of(const std::filesystem::path& config_dir);

}  // namespace varmello::monitor
