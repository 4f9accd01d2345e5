#include "base/walled_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "base/path_within.h"
#include "base/syscall.h"

namespace varmello::base {
namespace fs = std::filesystem;

namespace {

// The folders remembered as clean at most, and for how long; past either the memory starts over.
constexpr std::size_t kRememberedFolders = 4096;
constexpr std::chrono::seconds kRememberedFor{2};

void add_once(std::vector<FileIdentity>& identities, const FileIdentity& identity) {
  if (std::find(identities.begin(), identities.end(), identity) == identities.end()) {
    identities.push_back(identity);
  }
}

}  // namespace

struct WalledFolders::CleanFolders {
  std::mutex mutex;
  std::set<fs::path> folders;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

std::optional<FileIdentity> file_identity(const fs::path& path) {
  auto info = sys::stat(path);
  if (!info) return std::nullopt;
  return file_identity(*info);
}

FileIdentity file_identity(const struct stat& info) { return {info.st_dev, info.st_ino}; }

WalledFolders::WalledFolders(const std::vector<fs::path>& folders)
    : clean_(std::make_shared<CleanFolders>()) {
  std::set<fs::path> looked_up;
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    fs::path canonical = canonical_or_normal(folder);
    // A trailing separator would leave an empty last component that never matches.
    if (!canonical.has_filename() && canonical.has_parent_path() &&
        canonical != canonical.root_path()) {
      canonical = canonical.parent_path();
    }
    if (std::find(paths_.begin(), paths_.end(), canonical) != paths_.end()) continue;
    paths_.push_back(canonical);
    if (auto identity = file_identity(canonical)) add_once(identities_, *identity);
    for (fs::path at = canonical; at != at.parent_path();) {
      at = at.parent_path();
      if (!looked_up.insert(at).second) break;  // its folders above are known already
      if (auto identity = file_identity(at)) add_once(above_, *identity);
    }
  }
}

bool WalledFolders::walled_identity(const FileIdentity& identity) const {
  return std::find(identities_.begin(), identities_.end(), identity) != identities_.end();
}

bool WalledFolders::holds(const fs::path& canonical) const {
  if (paths_.empty()) return false;
  if (path_is_within_any(canonical, paths_)) return true;
  if (identities_.empty()) return false;
  {
    std::lock_guard lock(clean_->mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - clean_->since > kRememberedFor) {
      clean_->folders.clear();
      clean_->since = now;
    }
  }
  std::vector<fs::path> visited;
  for (fs::path at = canonical; !at.empty(); at = at.parent_path()) {
    {
      std::lock_guard lock(clean_->mutex);
      if (clean_->folders.contains(at)) break;
    }
    // A last part that does not exist yet has no identity: the folders above it decide.
    if (auto identity = file_identity(at); identity && walled_identity(*identity)) return true;
    visited.push_back(at);
    if (at == at.parent_path()) break;
  }
  // Only folders are remembered: a file's own identity is looked up whenever it is judged.
  if (visited.size() > 1) {
    std::lock_guard lock(clean_->mutex);
    if (clean_->folders.size() > kRememberedFolders) clean_->folders.clear();
    clean_->folders.insert(visited.begin() + 1, visited.end());
  }
  return false;
}

bool WalledFolders::encloses(const fs::path& canonical) const {
  for (const fs::path& folder : paths_) {
    if (path_is_within(folder, canonical)) return true;
  }
  if (above_.empty()) return false;
  auto identity = file_identity(canonical);
  return identity && std::find(above_.begin(), above_.end(), *identity) != above_.end();
}

bool WalledFolders::receives_write(const fs::path& path) const {
  if (holds(canonical_or_normal(path))) return true;
  if (!path.has_filename() || !path.has_parent_path()) return false;
  return holds(canonical_or_normal(path.parent_path()) / path.filename());
}

bool WalledFolders::touches(const fs::path& canonical) const {
  return !paths_.empty() && (holds(canonical) || encloses(canonical));
}

bool WalledFolders::is_walled(const struct stat& entry) const {
  return walled_identity(file_identity(entry));
}

bool WalledFolders::is_another_name_of_walled_file(const struct stat& entry) const {
  if (!S_ISREG(entry.st_mode) || entry.st_nlink < 2) return false;
  const FileIdentity wanted = file_identity(entry);
  std::size_t seen = 0;
  // Whether `path` (not followed when it is a link) is the file; nullopt past the bound.
  auto matches = [&](const fs::path& path) -> std::optional<bool> {
    if (++seen > kHardLinkSearchLimit) return std::nullopt;
    auto info = sys::lstat(path);
    return info && S_ISREG(info->st_mode) && file_identity(*info) == wanted;
  };
  for (const fs::path& folder : paths_) {
    // A folder inside another one is searched with it; a hard link never leaves its device.
    bool nested = false;
    for (const fs::path& other : paths_) {
      if (other != folder && path_is_within(folder, other)) nested = true;
    }
    if (nested) continue;
    auto top = sys::lstat(folder);
    if (!top || top->st_dev != entry.st_dev) continue;
    if (!S_ISDIR(top->st_mode)) {
      auto found = matches(folder);
      if (!found || *found) return true;
      continue;
    }
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code type_error;
      if (!it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
      auto found = matches(it->path());
      if (!found || *found) return true;
    }
    // A search cut short cannot rule the file out.
    if (error) return true;
  }
  return false;
}

}  // namespace varmello::base
