#include "monitor/software_catalog.h"

#include <algorithm>
#include <map>

#include "base/file_io.h"
#include "base/text.h"
#include "monitor/cache_slot.h"

namespace varmello::monitor {

namespace {

constexpr std::size_t kCatalogLimit = 250;

std::string trimmed_lower(std::string_view text) {
  return base::ascii_lowercase(base::trim_white_space(text));
}

struct DesktopEntry {
  std::string name;
  std::string category = "application";
  std::string icon;
};

DesktopEntry parse_desktop_entry(std::string_view text) {
  DesktopEntry entry;
  bool in_main_group = true;
  for (std::string_view line : base::split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("[")) in_main_group = line == "[Desktop Entry]";
    if (line.starts_with("Name=")) {
      if (entry.name.empty()) entry.name = std::string(base::trim_white_space(line.substr(5)));
    } else if (line.starts_with("Categories=")) {
      for (std::string_view piece : base::split(line.substr(11), ';')) {
        std::string_view category = base::trim_white_space(piece);
        if (!category.empty()) {
          entry.category = std::string(category);
          break;
        }
      }
    } else if (line.starts_with("Icon=") && in_main_group && entry.icon.empty()) {
      entry.icon = std::string(base::trim_white_space(line.substr(5)));
    }
  }
  return entry;
}

}  // namespace

std::string sanitize_icon_key(std::string_view name) {
  std::string_view trimmed = base::trim_white_space(name);
  std::string key;
  for (std::size_t at = 0; at < trimmed.size();) {
    std::size_t length = std::max<std::size_t>(1, base::utf8_character_length(trimmed, at));
    char c = trimmed[at];
    if (length == 1 && base::is_ascii_alnum(c)) {
      key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else {
      key += '_';
    }
    at += length;
  }
  return key;
}

std::optional<std::filesystem::path> lookup_theme_icon(const ProbeEnvironment& environment,
                                                       std::string_view icon) {
  if (icon.empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::path named(icon);
  if (named.is_absolute()) {
    if (named.extension() == ".png" && std::filesystem::is_regular_file(named, error)) return named;
    return std::nullopt;
  }
  // An icon name is a plain file name: anything with a folder part is not looked up.
  if (icon.find('/') != std::string_view::npos || icon == "." || icon == "..") return std::nullopt;
  std::string file = std::string(icon) + (named.extension() == ".png" ? "" : ".png");
  static constexpr std::string_view kSizes[] = {"48x48", "64x64", "32x32", "128x128", "256x256",
                                                "96x96", "24x24", "22x22", "16x16",   "512x512"};
  for (const auto& base_dir : environment.icon_dirs) {
    for (std::string_view size : kSizes) {
      auto candidate = base_dir / "hicolor" / size / "apps" / file;
      if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    auto flat = base_dir / file;
    if (std::filesystem::is_regular_file(flat, error)) return flat;
  }
  return std::nullopt;
}

std::vector<CatalogEntry> scan_software_catalog(const ProbeEnvironment& environment,
                                                const std::filesystem::path& icon_cache_dir) {
  std::map<std::string, CatalogEntry> by_key;
  std::map<std::string, std::string> icon_of;
  for (const auto& folder : environment.application_dirs) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().extension() != ".desktop") continue;
      // Only a regular file (also through a link) is read: opening a pipe or a device placed
      // under a desktop entry's name would wait for a writer, and the scan with it, for good.
      std::error_code kind_error;
      if (!std::filesystem::is_regular_file(it->path(), kind_error)) continue;
      auto text = base::read_file_limited(it->path(), 1 << 20);
      if (!text || !base::is_valid_utf8(*text)) continue;
      DesktopEntry entry = parse_desktop_entry(*text);
      if (entry.name.empty()) continue;
      std::string key = base::ascii_lowercase(entry.name);
      if (by_key.contains(key)) continue;
      CatalogEntry catalog_entry;
      catalog_entry.item.name = entry.name;
      catalog_entry.item.category = entry.category;
      by_key.emplace(key, std::move(catalog_entry));
      icon_of.emplace(key, entry.icon);
    }
  }
  std::vector<CatalogEntry> list;
  for (auto& [key, entry] : by_key) {
    if (list.size() == kCatalogLimit) break;
    if (!icon_cache_dir.empty()) {
      if (auto source = lookup_theme_icon(environment, icon_of[key])) {
        auto target = icon_cache_dir / (sanitize_icon_key(entry.item.name) + ".png");
        auto bytes = base::read_file_limited(*source, 4 << 20);
        if (bytes && !bytes->empty()) {
          std::error_code error;
          std::filesystem::create_directories(icon_cache_dir, error);
          auto existing = base::read_file_limited(target, 4 << 20);
          bool stored = existing && *existing == *bytes;
          if (!stored) stored = base::write_file_atomic(target, *bytes).has_value();
          if (stored) {
            entry.icon_path = target;
            entry.item.has_icon = true;
          }
        }
      }
    }
    list.push_back(std::move(entry));
  }
  return list;
}

std::vector<CatalogEntry> collect_software_catalog_raw(
    bool force, const std::filesystem::path& icon_cache_dir) {
  static CacheSlot<std::vector<CatalogEntry>> cache(600'000);
  return cache.get_or_measure(
      force, [&] { return scan_software_catalog(probe_environment(), icon_cache_dir); });
}

std::optional<std::string> match_software_icon_name(std::string_view name,
                                                    const std::vector<CatalogEntry>& catalog) {
  std::string n = trimmed_lower(name);
  if (n.empty()) return std::nullopt;
  if (n.size() >= 4) {
    for (std::string_view ending : {".app", ".exe", " helper (renderer)", " helper (gpu)",
                                    " helper (plugin)", " helper", " renderer", " gpu"}) {
      if (n.ends_with(ending)) {
        n.resize(n.size() - ending.size());
        n = std::string(base::trim_white_space(n));
      }
    }
  }
  if (n.size() < 2 || catalog.empty()) return std::nullopt;
  for (const auto& entry : catalog) {
    if (entry.item.has_icon && trimmed_lower(entry.item.name) == n) return entry.item.name;
  }
  if (n.size() >= 4) {
    for (const auto& entry : catalog) {
      if (!entry.item.has_icon) continue;
      std::string k = trimmed_lower(entry.item.name);
      if (k.size() >= 4 && (n.starts_with(k) || k.starts_with(n))) return entry.item.name;
    }
  }
  return std::nullopt;
}

std::filesystem::path icon_cache_dir_of(const std::filesystem::path& config_dir) {
  return config_dir / "icon_cache";
}

}  // namespace varmello::monitor
