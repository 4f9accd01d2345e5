#include "vfs/provider_local.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/ids.h"
#include "base/regular_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "vfs/file_system.h"
#include "vfs/listing_helpers.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using base::Error;
using base::path_to_text;
using base::Result;

// Folders of fewer entries than this per thread are read by the calling thread alone.
constexpr std::size_t kEntriesPerListingThread = 4096;
constexpr std::size_t kMaxListingThreads = 8;

core::FileEntry make_entry(const fs::path& path, std::string name, const struct stat& info) {
  core::FileEntry entry;
  entry.is_dir = S_ISDIR(info.st_mode);
  if (!entry.is_dir) {
    entry.size = static_cast<std::uint64_t>(info.st_size);
    entry.is_archive = is_supported_archive(path);
    entry.extension = name_extension(name);
  }
  entry.modified_ms = modified_ms(info);
  entry.readonly = (info.st_mode & 0222) == 0;
  entry.uri = core::VfsUri::local(path).canonical();
  entry.path = path_to_text(path);
  entry.name = std::move(name);
  return entry;
}

// The metadata a listing row shows for the entry `name` of an open folder: a link as what it
// leads to when `show_target` (given a descriptor of that target) agrees or is empty, else as the
// link itself, and so also a link whose target is missing. False when the entry is gone.
bool entry_info(int folder_fd, const char* name, const LinkTargetFilter& show_target,
                struct stat& info) {
  if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(info.st_mode)) return true;
  struct stat target;
  if (!show_target) {
    if (::fstatat(folder_fd, name, &target, 0) == 0) info = target;
    return true;
  }
  // The target is judged as the file that was reached, not by a path that could be redirected
  // in between.
  base::UniqueFd reached(::openat(folder_fd, name, O_PATH | O_CLOEXEC));
  if (reached && show_target(reached.get()) && ::fstat(reached.get(), &target) == 0) {
    info = target;
  }
  return true;
}

// The rows of the named entries of an open folder, in the order of `names`; entries whose
// metadata cannot be read are left out. Large folders are examined by a few threads at once:
// the metadata reads are system calls that wait on the file system, and they run in parallel.
std::vector<core::FileEntry> read_entries(int folder_fd, const fs::path& folder,
                                          const std::vector<std::string>& names,
                                          const LinkTargetFilter& show_target) {
  std::vector<std::optional<core::FileEntry>> rows(names.size());
  auto read_range = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      struct stat info;
      if (!entry_info(folder_fd, names[i].c_str(), show_target, info)) continue;
      rows[i] = make_entry(folder / names[i], base::lossy_utf8(names[i]), info);
    }
  };
  std::size_t workers =
      std::min<std::size_t>(kMaxListingThreads, names.size() / kEntriesPerListingThread);
  if (workers <= 1) {
    read_range(0, names.size());
  } else {
    std::vector<std::jthread> threads;
    std::size_t chunk = (names.size() + workers - 1) / workers;
    for (std::size_t begin = chunk; begin < names.size(); begin += chunk) {
      threads.emplace_back(read_range, begin, std::min(names.size(), begin + chunk));
    }
    read_range(0, std::min(names.size(), chunk));
  }
  std::vector<core::FileEntry> entries;
  entries.reserve(rows.size());
  for (auto& row : rows) {
    if (row) entries.push_back(std::move(*row));
  }
  return entries;
}

std::optional<std::string> parent_uri_of(const fs::path& folder) {
  auto parent = parent_folder(folder);
  if (!parent || parent->empty()) return std::nullopt;
  return core::VfsUri::local(*parent).canonical();
}

Error error_with_cause(Error error, Error cause) {
  return std::move(error).with_cause(std::move(cause));
}

}  // namespace

Result<core::ListDirResponse> LocalFsProvider::list_dir(const fs::path& path,
                                                        HiddenEntries hidden) {
  auto info = base::sys::stat(path);
  if (!info) return Error::not_found("Directory does not exist: " + path_to_text(path));

  fs::path folder = path;
  std::optional<std::string> focus_name;
  if (!S_ISDIR(info->st_mode)) {
    auto parent = parent_folder(path);
    bool parent_is_folder = false;
    if (parent) {
      auto parent_info = base::sys::stat(parent->empty() ? fs::path(".") : *parent);
      parent_is_folder = parent_info && S_ISDIR(parent_info->st_mode);
    }
    if (!parent_is_folder) {
      return Error::invalid("Path is not a directory: " + path_to_text(path));
    }
    folder = *parent;
    if (auto name = final_name_bytes(path); name && !name->empty()) {
      focus_name = base::lossy_utf8(*name);
    }
  }

  auto opened = base::sys::open(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
  if (!opened) {
    return error_with_cause(Error::io("Failed to read directory " + path_to_text(folder)),
                            std::move(opened).error());
  }
  return list_open_folder(std::move(*opened), folder, std::move(focus_name), hidden, {});
}

Result<core::ListDirResponse> LocalFsProvider::list_open_folder(
    base::UniqueFd folder_fd, const fs::path& folder, std::optional<std::string> focus_name,
    HiddenEntries hidden, const LinkTargetFilter& show_target) {
  auto reader = FolderReader::adopt(std::move(folder_fd));
  if (!reader) {
    return error_with_cause(Error::io("Failed to read directory " + path_to_text(folder)),
                            std::move(reader).error());
  }

  std::vector<std::string> names;
  while (auto item = reader->next()) {
    if (hidden == HiddenEntries::hide && item->name[0] == '.') continue;
    names.emplace_back(item->name);
  }
  std::vector<core::FileEntry> entries = read_entries(reader->fd(), folder, names, show_target);
  sort_entries(entries);

  core::ListDirResponse response;
  response.uri = core::VfsUri::local(folder).canonical();
  response.parent_uri = parent_uri_of(folder);
  response.entries = std::move(entries);
  response.focus_name = std::move(focus_name);
  return response;
}

Result<core::PreviewPayload> LocalFsProvider::preview(const fs::path& path) {
  auto info = base::sys::stat(path);
  if (!info) return error_with_cause(Error::io("Cannot stat " + path_to_text(path)), info.error());
  std::string name = final_name_text(path).value_or("");
  std::string uri = core::VfsUri::local(path).canonical();
  if (S_ISDIR(info->st_mode)) {
    core::PreviewPayload payload;
    payload.uri = std::move(uri);
    payload.name = std::move(name);
    payload.mime_hint = "inode/directory";
    return payload;
  }
  // Pipes, devices and sockets are never read: a read could wait for ever.
  base::UniqueFd fd = TRY(base::open_regular_file(path));
  std::string buffer(kPreviewLimit + 1, '\0');
  std::size_t read = TRY(read_fully(fd.get(), buffer.data(), buffer.size()));
  bool truncated = read > kPreviewLimit;
  return build_preview_payload(
      std::move(uri), std::move(name), static_cast<std::uint64_t>(info->st_size),
      std::string_view(buffer).substr(0, std::min(read, kPreviewLimit)), truncated);
}

Result<RawFile> LocalFsProvider::read_raw(const fs::path& path, std::uint64_t max_bytes) {
  auto info = base::sys::stat(path);
  if (!info) return error_with_cause(Error::io("Cannot stat " + path_to_text(path)), info.error());
  if (S_ISDIR(info->st_mode)) {
    return Error::invalid("Cannot read directory as raw file: " + path_to_text(path));
  }
  auto too_large = [&] {
    return Error::invalid("File '" + path_to_text(path) + "' exceeds the " +
                          std::to_string(max_bytes / 1'048'576) + " MB raw view limit");
  };
  if (static_cast<std::uint64_t>(info->st_size) > max_bytes) return too_large();
  base::UniqueFd fd = TRY(base::open_regular_file(path));
  // One byte past the limit is asked for: a file that grew since it was measured, or one whose
  // stated length is not its content (the system's generated files state 0), is refused
  // instead of being handed out cut short as if it were whole.
  std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, SIZE_MAX - 1));
  auto bytes = base::sys::read_to_end(fd.get(), limit + 1);
  if (!bytes)
    return error_with_cause(Error::io("Failed to read " + path_to_text(path)), bytes.error());
  if (bytes->size() > max_bytes) return too_large();
  return RawFile{std::move(*bytes), mime_type_for_name(final_name_text(path).value_or(""))};
}

Result<std::uint64_t> LocalFsProvider::write_text(const fs::path& path, std::string_view text) {
  auto target_info = base::sys::stat(path);
  if (target_info && S_ISDIR(target_info->st_mode)) {
    return Error::invalid("Cannot overwrite a directory: " + path_to_text(path));
  }
  auto parent = parent_folder(path);
  if (!parent) return Error::invalid("Target file has no parent directory");
  if (!parent->empty() && !base::sys::stat(*parent)) TRY(create_folders(*parent));

  // The random part keeps two saves of the same file in the same millisecond apart; O_EXCL
  // makes sure a save never writes into another save's temporary file.
  fs::path temporary = *parent / (std::string(kEditTempPrefix) + std::to_string(base::unix_ms()) +
                                  "-" + base::random_hex(12) + ".tmp");
  // Over an existing file the temporary file stays private until it is renamed: the text of a
  // private file must never sit in a file that others may open (and keep open) while it is
  // written. It takes the target's permission and sticky bits after the write, without
  // set-user-id and set-group-id: as with a write into the file, new text never runs with the
  // owner's or the group's rights.
  const mode_t create_mode = target_info ? 0600 : 0666;
  auto created = base::sys::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, create_mode);
  if (!created) {
    return error_with_cause(Error::io("Failed to create temp file " + path_to_text(temporary)),
                            std::move(created).error());
  }
  base::UniqueFd fd = std::move(*created);
  auto fail = [&](Error error) -> Error {
    fd.reset();
    (void)base::sys::unlink(temporary);
    return error;
  };
  if (auto written = base::sys::write_all(fd.get(), text); !written) {
    return fail(std::move(written).error());
  }
  if (target_info) (void)base::sys::fchmod(fd.get(), target_info->st_mode & 01777);
  // On disk before the rename: a crash just after it must find the new text, not an empty
  // file in place of both the old and the new one.
  if (auto synced = base::sys::fsync(fd.get()); !synced) return fail(std::move(synced).error());
  if (auto closed = base::sys::close(std::move(fd)); !closed) {
    return fail(std::move(closed).error());
  }
  if (auto renamed = base::sys::rename(temporary, path); !renamed) {
    return fail(error_with_cause(Error::io("Failed to save edited file " + path_to_text(path)),
                                 std::move(renamed).error()));
  }
  return static_cast<std::uint64_t>(text.size());
}

}  // namespace varmello::vfs
