#pragma once
// The first, blocking step of an item's attempt (the source opened and checked against the
// service's own folders, a finished item of an interrupted run recognised, a partial file found
// to resume from or created, the conflict policy applied, a move within one file system made by
// renaming) and the steps that end every copy: the installation under the final name and the
// removal of a moved source. Private to transfer/.

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "base/syscall.h"
#include "transfer/item_copy.h"
#include "transfer/item_executor_internal.h"
#include "transfer/service_folder_wall.h"

namespace varmello::transfer::internal {

// What the first, blocking step of an attempt found.
struct Prepared {
  std::filesystem::path source;
  // After conflict resolution, or the sidecar's target on a resume.
  std::filesystem::path destination;
  std::uint64_t size = 0;
  std::optional<struct timespec> source_mtime;
  std::uint64_t source_mtime_ms = 0;
  ResumePaths resume;
  std::uint64_t resume_offset = 0;
  base::UniqueFd part;  // large files: the locked partial file, cut to resume_offset
  std::string part_id;
  base::UniqueFd source_fd;  // the source, open for reading, when it could be opened
  // The source as it was opened (its file, size and modification time): a move removes the
  // source only while it is still that, so that a write made to it during the copy (which the
  // copy may not hold) is not lost with it. Not known for a move a killed run left half done.
  std::optional<struct stat> source_status;
  // Whether the copy may take the place of what stands at `destination`: only what stood there
  // when the conflict policy chose to write over it. A destination that was free then is
  // installed only while it is still free, so that a file another writer put there meanwhile (an
  // item of the same job with the same destination, another program) is never replaced.
  bool replaces = false;
};

// A blocking step's answer: the item's end, or a large file that goes on to the pipeline.
using FirstStep = std::variant<ItemOutcome, Prepared>;

// The first step of an attempt at `in`. A small file's destination is looked up in `folder`
// when given (the kept folder of the files copied before it).
base::Result<FirstStep> prepare_item(const ItemInputs& in, SmallCopyFolder* folder = nullptr);

// Puts the finished file `fd`, written under the name `finished`, in place at the prepared
// destination (a move's copy flushed first).
base::Result<void> install(const ItemInputs& in, const Prepared& prepared, int fd,
                           const std::filesystem::path& finished);

// Removes a moved source once its copy is durable, and only while it is still what was copied.
base::Result<void> remove_moved_source(const Prepared& prepared);

// For a copy: whether the source, read through `source_fd` (the descriptor opened when the item
// was prepared), still has the size and modification time it had then. Called once its bytes
// are all read: a source written meanwhile gave bytes of two versions (or was cut short), and a
// copy of them would match its own hash but not the file. Fails with "Cannot read source file
// PATH: the source changed while it was copied". A move is judged by remove_moved_source.
base::Result<void> source_held_still(const ItemInputs& in, const Prepared& prepared, int source_fd);

// Narrows the copy open as `fd` so that its group and others may never read, write or run more
// than they may in its source (the rule of base::narrow_to_replaced_mode, with the source's
// bits): a private file's copy stays private. The owner's bits stay as made. Nothing when the
// source's status is not known.
base::Result<void> narrow_to_source_mode(int fd, const Prepared& prepared);

// Creates `path` with `flags` (O_CREAT among them) and `mode`, creating its missing folders
// first (never inside the service's own folders) when the creation fails for want of them.
base::Result<base::UniqueFd> create_in_folder(const std::filesystem::path& path, int flags,
                                              mode_t mode, const ServiceFolderWall& wall);

// Creates the missing folders above `path`, never inside the service's own folders.
base::Result<void> create_parent_folders(const std::filesystem::path& path,
                                         const ServiceFolderWall& wall);

// Whether the file open as `fd` lies in one of the service's own folders, by the path the kernel
// holds for it.
bool opened_inside_wall(const ServiceFolderWall& wall, int fd);

// The folder of `path`, or "." for a bare name.
std::filesystem::path parent_folder_or_current(const std::filesystem::path& path);

// The failure of a verification whose copy hashed to `copy_hash` instead of `source_hash`.
std::string mismatch_text(const std::string& copy_hash, const std::string& source_hash);

}  // namespace varmello::transfer::internal
