#pragma once
// What the archive provider's source files share: libarchive's errors, the copy buffer, member
// names, and an archive opened for reading with its members read one by one.

#include <archive.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/syscall.h"
#include "vfs/zip_directory_internal.h"

namespace varmello::vfs {

// Member data is copied through a buffer of this size.
inline constexpr std::size_t kCopyBuffer = 65'536;

// The handle's last error text as an I/O error ("archive error" when it has none).
base::Error archive_error(archive* handle);

// Backslashes as forward slashes (zip tools on other systems write either).
std::string forward_slashes(std::string text);

inline base::Error with_cause(base::Error error, base::Error cause) {
  return std::move(error).with_cause(std::move(cause));
}

enum class ArchiveKind { zip, tar_gz, tar };

struct ReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};

// An archive opened for reading, over a file descriptor it keeps open. A zip archive without
// members has no handle: the zip reader does not recognise a file that holds nothing but its
// end record, yet the zip writer makes one for an empty source list.
struct ReadArchive {
  ArchiveKind kind;
  base::UniqueFd fd;
  std::unique_ptr<archive, ReadFree> handle;
  // Zip: the central directory's names in the reader's order, read with the first member.
  std::optional<std::vector<ZipDirectoryName>> zip_names = std::nullopt;
  std::size_t members_read = 0;
};

// One member: the reader's entry and its stored name as text. A zip member's name is the one
// its central directory records, as other zip tools show it. `stored_bytes` is that name as the
// archive holds it, before bytes that are not UTF-8 were replaced: two members whose names differ
// only there have one `name`.
struct Member {
  archive_entry* entry = nullptr;
  std::string name;
  std::string stored_bytes;
};

// The archive's kind by its name's ending; "Unsupported archive format: ..." for any other.
base::Result<ArchiveKind> archive_kind(const std::filesystem::path& archive_path);

// Opens the archive file, or reads the one `given` when it holds a descriptor; `file_error`
// wraps the system error of the open itself.
base::Result<ReadArchive> open_archive(const std::filesystem::path& archive_path,
                                       ArchiveKind kind,
                                       const std::function<base::Error(base::Error)>& file_error,
                                       base::UniqueFd given = {});

// The next member, none at the end of the archive.
base::Result<std::optional<Member>> next_member(ReadArchive& opened);

// The refusal of an encrypted zip member.
base::Error encrypted_member(std::string_view name);

}  // namespace varmello::vfs
