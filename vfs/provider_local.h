#pragma once
// The local folder provider: lists a folder, previews a file, reads a file whole within a size
// limit and saves an edited text file through a temporary sibling. Every function blocks; the
// router runs them on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/syscall.h"
#include "core/listing.h"

namespace varmello::vfs {

// Whether a listing shows entries whose name begins with ".".
enum class HiddenEntries { hide, show };

// A file read whole, with the MIME type it is served as.
struct RawFile {
  std::string bytes;
  std::string mime_type;

  friend bool operator==(const RawFile&, const RawFile&) = default;
};

// The temporary file of a text save is this prefix, the unix milliseconds, a random part and
// ".tmp", beside the target.
inline constexpr std::string_view kEditTempPrefix = ".varmello-edit-";

// Whether a listing shows a symbolic link as what it leads to, given a descriptor (O_PATH) of
// that target; otherwise the row shows the link itself. It may be called from several threads
// at once.
using LinkTargetFilter = std::function<bool(int target_fd)>;

class LocalFsProvider {
 public:
  // The folder's entries in listing order. A file's path lists the folder that holds it, with
  // focus_name set to the file's name.
  static base::Result<core::ListDirResponse> list_dir(const std::filesystem::path& path,
                                                      HiddenEntries hidden);
  // The listing of the folder open as `folder_fd` (opened O_RDONLY | O_DIRECTORY), named
  // `folder` in its rows, with `focus_name` as given. A link is shown as what it leads to when
  // `show_target` agrees or is empty, and as the link itself otherwise (and when its target is
  // missing).
  static base::Result<core::ListDirResponse> list_open_folder(base::UniqueFd folder_fd,
                                                              const std::filesystem::path& folder,
                                                              std::optional<std::string> focus_name,
                                                              HiddenEntries hidden,
                                                              const LinkTargetFilter& show_target);
  // The first 256 KiB of a regular file, or the folder form for a folder.
  static base::Result<core::PreviewPayload> preview(const std::filesystem::path& path);
  // The whole file when it is no longer than `max_bytes`.
  static base::Result<RawFile> read_raw(const std::filesystem::path& path, std::uint64_t max_bytes);
  // Saves `text` over `path` through a temporary sibling renamed over it, so that a failed save
  // leaves the target as it was. The number of bytes written.
  static base::Result<std::uint64_t> write_text(const std::filesystem::path& path,
                                                std::string_view text);
};

}  // namespace varmello::vfs
