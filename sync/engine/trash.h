#pragma once
// The trash and the conflict copies keep what a synchronisation would otherwise destroy. A file
// a peer deleted moves to ".varmello-trash/<local %Y%m%d-%H%M%S>/<its relative path>"; a local
// file about to be replaced while both sides changed it is first copied beside itself as
// "<stem> (ütközés - <device> <stamp>).<ext>". The trash is never synchronised and never
// purged by the engine; it doubles as a content store for the instant local sync.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_describe.h"
#include "base/result.h"

namespace varmello::sync {

struct TrashItem {
  std::string id;  // stamp "/" rel_path
  std::string stamp;
  std::string rel_path;
  std::uint64_t size = 0;
  friend bool operator==(const TrashItem&, const TrashItem&) = default;
};
VARMELLO_RECORD(TrashItem, JREQ(id), JREQ(stamp), JREQ(rel_path), JREQ(size));

// The local date and time of `when` as "%Y%m%d-%H%M%S".
std::string local_time_stamp(std::time_t when);

// The name of the conflict copy of `file_name` made on `device_name` at `stamp`; the stem of a
// name that would pass 255 bytes is shortened to fit.
std::string conflict_copy_name(std::string_view file_name, std::string_view device_name,
                               std::string_view stamp);

base::Result<void> move_to_trash(const std::filesystem::path& root, std::string_view relative_path);

// The moves of one pass into the trash (a pull phase's deletions), each as `move_to_trash`
// makes it, into one stamp folder for the pass: every folder on the way, in the sync folder and
// in the trash, is opened once by its name in the folder before it, never through a symbolic
// link, and each file is renamed from one open folder to the other. A link put in the way
// after a folder was opened changes nothing: the open folder is the folder itself. So a
// thousand deletions cost a rename each instead of a dozen look-ups of every folder on the way.
class TrashMover {
 public:
  explicit TrashMover(std::filesystem::path root);
  ~TrashMover();
  TrashMover(const TrashMover&) = delete;
  TrashMover& operator=(const TrashMover&) = delete;

  base::Result<void> move(std::string_view relative_path);

 private:
  struct Folders;
  std::filesystem::path root_;
  std::unique_ptr<Folders> folders_;
};

// Neither function ever replaces a file. Two moves of one path within a second go to stamp
// folders "<stamp>", "<stamp>-2", ...; a conflict name that is taken gets the next number after
// its stamp the same way.
base::Result<std::filesystem::path> save_conflict_copy(const std::filesystem::path& root,
                                                       std::string_view relative_path,
                                                       std::string_view device_name);

// The file itself renamed to its conflict name beside it (a folder takes its place); the full
// path it has now.
base::Result<std::filesystem::path> move_aside_as_conflict_copy(const std::filesystem::path& root,
                                                                std::string_view relative_path,
                                                                std::string_view device_name);

std::optional<std::filesystem::path> find_trashed_file_by_hash(const std::filesystem::path& root,
                                                               std::uint64_t expected_size,
                                                               std::string_view expected_hash);

// Newest stamp first ("<stamp>-<n>" after "<stamp>"), each stamp's items by path; what cannot be
// read is left out, and so is a trash folder that is a symbolic link.
base::Result<std::vector<TrashItem>> list_trash_items(const std::filesystem::path& root);

// Moves the trashed file back to its path; a file that stands there now goes to the trash
// first (a folder there makes the restore fail). Like move_to_trash, it refuses a trash path that
// passes through a symbolic link ("The trash path crosses a symbolic link: {path}").
base::Result<void> restore_from_trash(const std::filesystem::path& root, std::string_view stamp,
                                      std::string_view relative_path);

}  // namespace varmello::sync
