/*
 * Works out folders from environment variables and the state of the file system, using error codes
 * instead of exceptions for the folder checks. Home resolution feeds both the quick folder list
 * and the default save folder, and a mobile variable or storage root changes the outcome of each.
 * Nothing is cached, so a changed variable or a new folder shows up at the next call.
 */
#include "daemon/browse/browse_places.h"

#include <cstdlib>
#include <set>
#include <string>
#include <system_error>

#include "base/text.h"
#include "core/vfs_uri.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// A missing or unreadable path counts as no folder, since the error is dropped; a link to a folder
// counts as one.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> non_empty_variable(const char* name) {
  auto value = environment_value(name);
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

// Folders the browser creates get every permission the process's mask allows.
void create_folder_ignoring_failure(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
}

// Duplicates are found by path text, so two spellings of one folder both stay. The first offer
// wins, which makes the order of offers decide the id and label.
class QuickFolderList {
 public:
  void offer(std::string_view id, std::string_view label, const fs::path& path,
             std::string_view kind) {
    if (!is_folder(path)) return;
    std::string text = base::path_to_text(path);
    if (!seen_.insert(text).second) return;
    folders_.push_back(BrowseQuickFolderDto{.id = std::string(id),
                                            .label = std::string(label),
                                            .uri = core::VfsUri::local(path).canonical(),
                                            .os_path = std::move(text),
                                            .kind = std::string(kind)});
  }
  std::vector<BrowseQuickFolderDto> take() { return std::move(folders_); }

 private:
  std::set<std::string> seen_;
  std::vector<BrowseQuickFolderDto> folders_;
};

// An empty name also gives true, because there is no character other than a dot to find.
bool only_dots(std::string_view name) {
  return name.find_first_not_of('.') == std::string_view::npos;
}

}  // namespace

std::optional<fs::path> resolve_home_dir() {
  // Being set is tested apart from being empty: even an empty value selects the storage root when
  // that exists, but only a non-empty one names a folder to create.
  if (auto mobile = environment_value(kMobileHomeVariable)) {
    const fs::path root(kMobileStorageRoot);
    if (is_folder(root)) return root;
    if (!mobile->empty()) {
      create_folder_ignoring_failure(*mobile);
      return fs::path(*mobile);
    }
  }
  if (auto home = non_empty_variable("HOME")) return home;
  return non_empty_variable("USERPROFILE");
}

std::vector<BrowseQuickFolderDto> collect_quick_folders(const std::optional<fs::path>& sync_dir) {
  QuickFolderList list;
  const fs::path root(kMobileStorageRoot);
  if (is_folder(root)) {
    list.offer("home", "Belső tárhely", root, "home");
    list.offer("downloads", "Letöltések", root / "Download", "downloads");
    list.offer("documents", "Dokumentumok", root / "Documents", "documents");
    list.offer("dcim", "Fotók (DCIM)", root / "DCIM", "pictures");
    list.offer("pictures", "Képek", root / "Pictures", "pictures");
  }
  if (auto mobile = non_empty_variable(kMobileHomeVariable)) {
    // The folder has to be created before it is offered, since offer drops paths that are not
    // folders.
    create_folder_ignoring_failure(*mobile);
    list.offer("mobile_home", "Quendrial mappa", *mobile, "home");
  }
  // On a device whose home resolves to the storage root, "Home" and "Documents" repeat paths
  // listed above and are dropped, so the mobile labels remain.
  if (auto home = resolve_home_dir()) {
    list.offer("home", "Home", *home, "home");
    list.offer("desktop", "Desktop", *home / "Desktop", "desktop");
    list.offer("downloads", "Downloads", *home / "Downloads", "downloads");
    list.offer("documents", "Documents", *home / "Documents", "documents");
    list.offer("pictures", "Pictures", *home / "Pictures", "pictures");
  }
  if (sync_dir) list.offer("sync", "Varmello Sync", *sync_dir, "sync");
  return list.take();
}

fs::path resolve_default_save_dir(const std::optional<std::string_view>& subdir) {
  std::string folder_name;
  if (subdir) {
    folder_name = std::string(base::trim_white_space(*subdir));
    for (char& c : folder_name) {
      if (c == '/' || c == '\\') c = '-';
    }
    // This runs after the separators are replaced: "../x" has become the single name "..-x", which
    // stays, while ".." is cleared. A blank sub-folder is cleared here too.
    if (only_dots(folder_name)) folder_name.clear();
  }
  auto home_or_temp = [] {
    if (auto home = resolve_home_dir()) return *home;
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : temp;
  };
  fs::path base;
  if (auto mobile = environment_value(kMobileHomeVariable)) {
    const fs::path device_downloads = fs::path(kMobileStorageRoot) / "Download";
    std::error_code error;
    // The comma expression tries to create the folder and then checks again, so the check decides
    // and the creation's own result does not matter.
    if (is_folder(device_downloads) ||
        (fs::create_directories(device_downloads, error), is_folder(device_downloads))) {
      base = device_downloads;
    } else if (!mobile->empty()) {
      base = fs::path(*mobile) / "Downloads";
    } else {
      base = home_or_temp() / "Downloads";
    }
  } else {
    const fs::path home = home_or_temp();
    // Neither folder is created here; the caller may receive a path that does not exist yet.
    base = is_folder(home / "Downloads") ? home / "Downloads" : home / "Varmello";
  }
  return folder_name.empty() ? base : base / folder_name;
}

}  // namespace varmello::daemon
