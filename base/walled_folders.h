#pragma once
// The folders a wall keeps everyone out of (the service's own files), known by their canonical
// paths and by their identity on the disk (device and inode). A second mount of a folder that
// holds them (the home folder bound again elsewhere, "/" mounted again, an ostree system's
// "/sysroot", a btrfs volume mounted whole) shows the same files under a canonical path that no
// folder path matches; their identity is the same under every path.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

struct stat;

namespace varmello::base {

// A file or folder as the file system knows it, the same under every path that reaches it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names (links followed); none when it cannot be looked up.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);
FileIdentity file_identity(const struct stat& info);

class WalledFolders {
 public:
  WalledFolders() = default;
  // `folders` are canonicalised here (a missing tail kept as written, a trailing separator
  // dropped); each one that exists, and every folder above it up to "/", is looked up once.
  // Build it once per request: the identities are those of that moment.
  explicit WalledFolders(const std::vector<std::filesystem::path>& folders);

  bool empty() const { return paths_.empty(); }
  const std::vector<std::filesystem::path>& paths() const { return paths_; }

  // Whether `canonical` (already canonical) is one of the folders or lies inside one: by path,
  // or because it or a folder above it up to "/" has the identity of one. Use it for a single
  // file. The folders found clean on the way up are remembered for a few seconds (a wall kept
  // longer sees a mount made meanwhile), so the files of one walk cost one look-up each (their
  // own identity) once their folder was judged.
  bool holds(const std::filesystem::path& canonical) const;
  // Whether `canonical` holds one of the folders: by path, or because it has the identity of a
  // folder above one (a second mount of the home folder or of "/").
  bool encloses(const std::filesystem::path& canonical) const;
  // Whether a file written at `path` (as given: links and ".." not yet resolved) would land
  // inside one of the folders: where the path leads with every link followed, or, where a link
  // stands at the name and the write replaces it, in the name's own folder.
  bool receives_write(const std::filesystem::path& path) const;
  // holds() or encloses(). Use it for a folder that becomes a root.
  bool touches(const std::filesystem::path& canonical) const;
  // For an entry met by a walk below a root that passed holds(), with the walk's own stat of it:
  // whether it is one of the folders by identity (the folders above it were met before it).
  bool is_walled(const struct stat& entry) const;
  // Whether the regular file `entry` (its own stat) is also a file inside one of the folders
  // under another name: a hard link made elsewhere to one of the service's files, which no path
  // or folder identity shows. Only a file with more than one name can be one; the folders on its
  // device are searched for it (without following links), and a search that would pass
  // `kHardLinkSearchLimit` entries counts as a match, so the answer errs on the side of the wall.
  bool is_another_name_of_walled_file(const struct stat& entry) const;
  static constexpr std::size_t kHardLinkSearchLimit = 200000;

 private:
  struct CleanFolders;
  bool walled_identity(const FileIdentity& identity) const;

  std::vector<std::filesystem::path> paths_;
  std::vector<FileIdentity> identities_;  // of the folders that exist
  std::vector<FileIdentity> above_;       // of the folders above them, "/" included
  std::shared_ptr<CleanFolders> clean_;   // shared by copies made for the same request
};

}  // namespace varmello::base
