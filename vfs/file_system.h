#pragma once
// Small file-system helpers shared by the providers and the file-operation tools: path names
// as the listing shows them, file times in unix milliseconds, reading regular files without
// ever waiting on a pipe or a device, folder reading and a depth-first tree walk.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "base/syscall.h"

namespace varmello::vfs {

// The last name of a path: trailing "/" and "." components are ignored; a root, an empty path
// and a final ".." have none. Bytes as they are.
std::optional<std::string> final_name_bytes(const std::filesystem::path& path);
// The last name when there is one and it is valid UTF-8.
std::optional<std::string> final_name_text(const std::filesystem::path& path);
// The folder holding a path (trailing "/" and "." ignored): none for a root or an empty path;
// an empty path for a single relative name.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);
// The entry a path names, without trailing "/" and "/." parts (a root stays "/"). The system
// resolves "dir/link/" through the link, so a removal of that text would empty the folder the
// link leads to instead of removing the link.
std::filesystem::path named_entry(const std::filesystem::path& path);

// The modification time of `info` in unix milliseconds: whole seconds times 1000 plus the
// whole milliseconds of the nanoseconds; 0 before 1970.
std::uint64_t modified_ms(const struct stat& info);

// An Error for a failed std::filesystem call: `what` over the system's text of `code`.
base::Error filesystem_error(std::string_view what, const std::error_code& code);

// Reads from `fd` until `buffer` is full or the file ends; the number of bytes read.
base::Result<std::size_t> read_fully(int fd, char* buffer, std::size_t size);

// Creates `folder` and every missing folder above it (0777 less the umask). An existing folder
// is no error.
base::Result<void> create_folders(const std::filesystem::path& folder);

// Renames `from` to `to` unless something (a dangling link included) stands at `to`, in one
// step where the file system allows it. An occupied target is an error of kind conflict.
base::Result<void> rename_no_replace(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

// One folder's entries as the system lists them, without "." and "..". An entry that cannot be
// read ends the reading (callers skip what cannot be read).
class FolderReader {
 public:
  // Opens a folder; the error names the folder, with the system error as cause.
  static base::Result<FolderReader> open(const std::filesystem::path& folder);
  // Opens a folder relative to another open folder, without following a final link.
  static base::Result<FolderReader> open_at(int parent_fd, const char* name);
  // Reads a folder already open for reading (O_RDONLY | O_DIRECTORY); it owns the descriptor.
  static base::Result<FolderReader> adopt(base::UniqueFd fd);

  FolderReader(FolderReader&& other) noexcept;
  FolderReader& operator=(FolderReader&& other) noexcept;
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  ~FolderReader();

  struct Entry {
    const char* name;    // valid until the next call to next()
    unsigned char type;  // DT_* as the system reports it, DT_UNKNOWN when it does not
  };
  // The next entry, or none at the end of the folder or when the listing broke off.
  std::optional<Entry> next();
  // Whether the listing broke off before its end (a failing disk, a network share gone): the
  // folder holds more than next() gave.
  bool broke_off() const { return broke_off_; }
  // The folder's descriptor, for fstatat and openat relative to it.
  int fd() const;

 private:
  explicit FolderReader(void* dir) : dir_(dir) {}
  void* dir_ = nullptr;  // DIR*
  bool broke_off_ = false;
};

// One entry met by walk_tree.
struct WalkEntry {
  const std::filesystem::path& path;  // root joined with the relative path
  const std::string& relative;        // the path below the root, names joined by "/"
  std::string_view name;              // the entry's own name (bytes)
  std::size_t depth;                  // 1 for the root's children
  const struct stat& info;            // the entry's own metadata (links not followed)
  bool is_dir() const { return S_ISDIR(info.st_mode); }
  bool is_regular() const { return S_ISREG(info.st_mode); }
};

enum class WalkStep { enter, skip_children, stop };

// Visits the entries below `root` depth first, each folder before its contents, the entries
// of a folder in the order the system lists them, up to `max_depth` (0: no limit). Symbolic
// links are reported with their own metadata and never entered; entries whose metadata cannot
// be read and folders that cannot be opened are passed over. `root` itself is not visited.
// Returns false when the root cannot be opened, or its listing broke off or one of its entries
// could not be looked at. `unlisted`, when given, is told the relative path of each folder met
// that could not be opened, or was listed only in part (its content is unknown, not empty).
using WalkVisitor = std::function<WalkStep(const WalkEntry&)>;
using UnlistedVisitor = std::function<void(const std::string& relative)>;
bool walk_tree(const std::filesystem::path& root, std::size_t max_depth, const WalkVisitor& visit,
               const UnlistedVisitor& unlisted = {});

}  // namespace varmello::vfs
