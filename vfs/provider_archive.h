#pragma once
// The archive provider: zip, tar and gzip-compressed tar archives as folders. It lists one
// folder inside an archive, previews and reads members, unpacks an archive into a local folder
// and packs local files and folders into a new zip archive. Nothing is cached: every call opens
// the archive afresh. Every function blocks; callers run them on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/listing.h"
#include "vfs/provider_local.h"

namespace varmello::vfs {

// A member's stored path turned into a relative path that cannot leave the folder it is
// joined to: a root, a ".." component or a NUL byte is refused with "Unsafe archive entry path
// rejected: PATH", "." components are dropped, and a path with nothing left is refused with "Empty
// archive entry path".
base::Result<std::filesystem::path> safe_archive_rel_path(const std::filesystem::path& entry_path);

// How much free space an unpack leaves on the destination's volume: it stops with an error
// before a write would leave less (an archive can expand a thousandfold and more).
inline constexpr std::uint64_t kUnpackFreeSpaceReserve = 64ull << 20;

// What one unpack may write at most, so that an archive bomb stops long before the volume is
// full: this many times the archive file's size, and this percentage of the destination
// volume's free space when the unpack starts.
inline constexpr std::uint32_t kUnpackMaxExpansionRatio = 200;
inline constexpr std::uint32_t kUnpackMaxFreeSpacePercent = 50;

// What an unpack does with a file that already stands at a member's name, or that an earlier
// member of the same archive wrote there.
enum class ExistingFiles {
  replace,  // the member replaces it
  refuse,   // "Destination file already exists: PATH" (error kind conflict)
};

// The temporary files of an unpack: ".varmello-unpack-<hex>.tmp" beside the member's name.
inline constexpr std::string_view kUnpackTemporaryPrefix = ".varmello-unpack-";
// The zip that pack_zip writes: ".varmello-pack-<hex>.tmp" beside the destination, renamed over
// it when complete.
inline constexpr std::string_view kPackTemporaryPrefix = ".varmello-pack-";

struct UnpackOptions {
  ExistingFiles existing = ExistingFiles::replace;
  std::uint64_t free_space_reserve = kUnpackFreeSpaceReserve;
  // 0 turns a limit off.
  std::uint32_t max_expansion_ratio = kUnpackMaxExpansionRatio;
  std::uint32_t max_free_space_percent = kUnpackMaxFreeSpacePercent;
  // The free bytes of the volume holding a folder; empty: statvfs. (Tests put in a volume of
  // their own size, which other programs writing to the disk cannot shrink.)
  std::function<base::Result<std::uint64_t>(const std::filesystem::path&)> available_bytes;
  // Judges where a file or folder member lands, given as its safe path below the destination:
  // an error refuses the unpack. Asked for every member in one pass before anything is written,
  // and again as each is written (the archive file may change between the two readings).
  // Empty: every place below the destination is allowed.
  std::function<base::Result<void>(const std::filesystem::path&)> check_member;
};

class ArchiveVfsProvider {
 public:
  // The folder `inner_path` of the archive ("" for its root), in listing order; folders that
  // the members' paths only imply are listed too.
  static base::Result<core::ListDirResponse> list_dir(const std::filesystem::path& archive_path,
                                                      std::string_view inner_path,
                                                      HiddenEntries hidden);
  // list_dir over an archive file already open for reading (a regular file the caller judged),
  // named `archive_path` in the rows and in the errors; nothing is opened by that name.
  static base::Result<core::ListDirResponse> list_open_archive(
      base::UniqueFd archive_fd, const std::filesystem::path& archive_path,
      std::string_view inner_path, HiddenEntries hidden);
  // The first 256 KiB of one member.
  static base::Result<core::PreviewPayload> preview(const std::filesystem::path& archive_path,
                                                    std::string_view inner_path);
  // One member whole, when it is no larger than `max_bytes`.
  static base::Result<RawFile> read_raw(const std::filesystem::path& archive_path,
                                        std::string_view inner_path, std::uint64_t max_bytes);
  // read_raw over an archive file already open for reading, as list_open_archive.
  static base::Result<RawFile> read_open_archive(base::UniqueFd archive_fd,
                                                 const std::filesystem::path& archive_path,
                                                 std::string_view inner_path,
                                                 std::uint64_t max_bytes);
  // Writes every folder and regular file of the archive below `dest_dir`; the number of files
  // written. No member is written outside `dest_dir`: unsafe member paths are refused, links
  // are never created, and a symbolic link already standing inside `dest_dir` is never
  // followed (a member that would pass through one is refused). Each file is written to a
  // temporary sibling and renamed over its name, so an existing file there is replaced, never
  // written through; an existing folder, FIFO, socket or device at a file's name is refused.
  // With ExistingFiles::refuse an existing file is refused instead, before anything is written
  // (one pass over the members first), and so is a second member of the same name; a member the
  // options' check_member refuses is refused in that pass too. Each temporary
  // file is locked while it is written; before the first write into a folder, the unlocked
  // temporary files of killed unpacks are removed from it. The unpack stops before the volume's
  // free space would drop below the reserve, removing the unfinished file. It also stops before it
  // would write more than the options' expansion ratio times the archive's size or their share of
  // the free space, with "Az archívum kibontása leállt: ..." (English in parentheses), and then
  // removes every file and folder it made. Zip members are named as the central directory names
  // them; a zip whose local headers name them otherwise is refused.
  static base::Result<std::uint64_t> unpack_archive(const std::filesystem::path& archive_path,
                                                    const std::filesystem::path& dest_dir,
                                                    const UnpackOptions& options = {});
  // Packs the sources (files, and folders with everything below them) into a new zip archive
  // at `dest_zip`; the number of files written. The archive being written is never packed into
  // itself, also when it lies inside a packed folder. It is written beside `dest_zip` and
  // renamed over it when complete: a failed pack leaves an archive that stood there unchanged
  // (a new destination stays as an empty file).
  static base::Result<std::uint64_t> pack_zip(const std::vector<std::filesystem::path>& sources,
                                              const std::filesystem::path& dest_zip);
};

}  // namespace varmello::vfs
