#include "vfs/router.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/blocking.h"
#include "base/remove_tree.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "vfs/file_system.h"
#include "vfs/provider_archive.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using base::Error;
using base::path_to_text;
using base::Result;
using core::VfsScheme;
using core::VfsUri;

Error error_with_cause(Error error, Error cause) {
  return std::move(error).with_cause(std::move(cause));
}

Result<VfsUri> parse(std::string_view text) {
  auto uri = VfsUri::parse(text);
  if (!uri) return uri.error().to_error();
  return std::move(*uri);
}

// The local path of a location, or `refusal` for every other scheme.
Result<fs::path> local_path(std::string_view text, std::string_view refusal) {
  VfsUri uri = TRY(parse(text));
  auto path = uri.as_local_path();
  if (!path) return Error::invalid(std::string(refusal));
  return std::move(*path);
}

std::string scheme_message(std::string_view before, const VfsUri& uri, std::string_view after) {
  return std::string(before) + std::string(core::vfs_scheme_name(uri.scheme())) +
         std::string(after);
}

// Runs `work` on the blocking pool; a task that ends by throwing gives an internal error.
template <class T, class F>
boost::asio::awaitable<Result<T>> on_blocking_pool(F work) {
  // Each step is its own statement: g++ 12 mishandles temporaries with destructors inside a
  // co_await expression.
  try {
    auto pending = base::blocking(std::move(work));
    Result<T> result = co_await std::move(pending);
    co_return result;
  } catch (const std::exception& failure) {
    co_return Error::internal(std::string("blocking file task failed: ") + failure.what());
  } catch (...) {
    co_return Error::internal("blocking file task failed");
  }
}

// An answer known before any file work.
template <class T>
boost::asio::awaitable<Result<T>> ready(Result<T> answer) {
  co_return answer;
}

// The archive file and the inner path of an archive location.
Result<core::ArchiveParts> archive_parts(const VfsUri& uri) {
  auto parts = uri.parse_archive_parts();
  if (!parts) return parts.error().to_error();
  return std::move(*parts);
}

// Renames `from` to `to` unless something can be found at `to`; the rename itself does not
// replace either, so an entry created at the target meanwhile is never lost.
Result<void> rename_without_replacing(const fs::path& from, const fs::path& to) {
  auto exists = [&] {
    return Error::conflict("A destination with name '" + path_to_text(to) + "' already exists");
  };
  if (base::sys::stat(to)) return exists();
  auto renamed = rename_no_replace(from, to);
  if (!renamed) {
    if (base::os_error_code(renamed.error()) == EEXIST) return exists();
    return error_with_cause(
        Error::io("Failed to rename " + path_to_text(from) + " -> " + path_to_text(to)),
        std::move(renamed).error());
  }
  return base::ok();
}

Result<std::uint64_t> delete_all(const std::vector<std::string>& uris) {
  std::uint64_t removed = 0;
  for (const std::string& text : uris) {
    // "link/" names the link, not the folder it leads to.
    fs::path path = named_entry(TRY(local_path(text, "delete currently supports local:// paths")));
    // The entry itself decides whether something stands there: a link whose target is missing
    // is an entry to remove, not a location where nothing exists.
    auto entry = base::sys::lstat(path);
    if (!entry) {
      const auto code = base::os_error_code(entry.error());
      if (code == ENOENT || code == ENOTDIR) continue;
      // Something may stand there that cannot be looked at (a folder on the way that cannot
      // be searched): that is a failed delete, not a location where nothing exists.
      return error_with_cause(Error::io("Failed to delete file " + path_to_text(path)),
                              std::move(entry).error());
    }
    auto info = S_ISLNK(entry->st_mode) ? base::sys::stat(path) : entry;
    if (info && S_ISDIR(info->st_mode)) {
      // The walk goes through folder descriptors and never follows a link, not even one
      // swapped in for a subfolder meanwhile; a link named here is removed itself.
      if (auto gone = base::remove_tree(path); !gone) {
        const std::error_code code(base::os_error_code(gone.error()).value_or(EIO),
                                   std::system_category());
        return error_with_cause(Error::io("Failed to delete dir " + path_to_text(path)),
                                filesystem_error("remove " + path_to_text(path), code));
      }
      ++removed;
    } else {
      if (auto unlinked = base::sys::unlink(path); !unlinked) {
        return error_with_cause(Error::io("Failed to delete file " + path_to_text(path)),
                                std::move(unlinked).error());
      }
      ++removed;
    }
  }
  return removed;
}

}  // namespace

Result<std::string> sanitize_single_segment(std::string_view name) {
  std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.empty() || trimmed == "." || trimmed == ".." ||
      trimmed.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return Error::invalid("Invalid entry name: '" + std::string(name) + "'");
  }
  return std::string(trimmed);
}

// The router's methods are plain functions that pick the work and hand back the awaitable of
// on_blocking_pool (or of ready, for a refusal found before any file work): g++ 12 mishandles
// lambdas that capture coroutine parameters by move inside a coroutine body.
VfsRouter::Async<core::ListDirResponse> VfsRouter::list_dir(std::string uri,
                                                            HiddenEntries hidden) const {
  using T = core::ListDirResponse;
  auto parsed = parse(uri);
  if (!parsed) return ready<T>(std::move(parsed).error());
  if (parsed->scheme() == VfsScheme::local) {
    return on_blocking_pool<T>([path = *parsed->as_local_path(), hidden] {
      return LocalFsProvider::list_dir(path, hidden);
    });
  }
  if (parsed->scheme() == VfsScheme::archive) {
    auto parts = archive_parts(*parsed);
    if (!parts) return ready<T>(std::move(parts).error());
    return on_blocking_pool<T>([parts = std::move(*parts), hidden] {
      return ArchiveVfsProvider::list_dir(parts.archive_path, parts.inner_path, hidden);
    });
  }
  return ready<T>(
      Error::invalid(scheme_message("VFS scheme '", *parsed, "' is planned for a later phase")));
}

VfsRouter::Async<core::PreviewPayload> VfsRouter::preview(std::string uri) const {
  using T = core::PreviewPayload;
  auto parsed = parse(uri);
  if (!parsed) return ready<T>(std::move(parsed).error());
  if (parsed->scheme() == VfsScheme::local) {
    return on_blocking_pool<T>(
        [path = *parsed->as_local_path()] { return LocalFsProvider::preview(path); });
  }
  if (parsed->scheme() == VfsScheme::archive) {
    auto parts = archive_parts(*parsed);
    if (!parts) return ready<T>(std::move(parts).error());
    return on_blocking_pool<T>([parts = std::move(*parts)] {
      return ArchiveVfsProvider::preview(parts.archive_path, parts.inner_path);
    });
  }
  return ready<T>(
      Error::invalid(scheme_message("Preview for '", *parsed, "' is not implemented yet")));
}

VfsRouter::Async<RawFile> VfsRouter::read_raw_bytes(std::string uri,
                                                    std::uint64_t max_bytes) const {
  using T = RawFile;
  auto parsed = parse(uri);
  if (!parsed) return ready<T>(std::move(parsed).error());
  if (parsed->scheme() == VfsScheme::local) {
    return on_blocking_pool<T>([path = *parsed->as_local_path(), max_bytes] {
      return LocalFsProvider::read_raw(path, max_bytes);
    });
  }
  if (parsed->scheme() == VfsScheme::archive) {
    auto parts = archive_parts(*parsed);
    if (!parts) return ready<T>(std::move(parts).error());
    return on_blocking_pool<T>([parts = std::move(*parts), max_bytes] {
      return ArchiveVfsProvider::read_raw(parts.archive_path, parts.inner_path, max_bytes);
    });
  }
  return ready<T>(
      Error::invalid(scheme_message("Raw read for '", *parsed, "' is not implemented yet")));
}

VfsRouter::Async<std::uint64_t> VfsRouter::write_text(std::string uri, std::string text) const {
  auto path = local_path(uri, "write_text currently supports local:// files");
  if (!path) return ready<std::uint64_t>(std::move(path).error());
  return on_blocking_pool<std::uint64_t>([path = std::move(*path), text = std::move(text)] {
    return LocalFsProvider::write_text(path, text);
  });
}

VfsRouter::Async<std::string> VfsRouter::mkdir(std::string parent_uri, std::string name) const {
  auto parent = local_path(parent_uri, "mkdir currently supports local:// destinations");
  if (!parent) return ready<std::string>(std::move(parent).error());
  auto clean = sanitize_single_segment(name);
  if (!clean) return ready<std::string>(std::move(clean).error());
  return on_blocking_pool<std::string>([folder = *parent / *clean]() -> Result<std::string> {
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) {
      return error_with_cause(Error::io("Failed to create directory " + path_to_text(folder)),
                              filesystem_error("create directory " + path_to_text(folder), code));
    }
    return VfsUri::local(folder).canonical();
  });
}

VfsRouter::Async<std::string> VfsRouter::rename(std::string uri, std::string new_name) const {
  auto path = local_path(uri, "rename currently supports local:// paths");
  if (!path) return ready<std::string>(std::move(path).error());
  auto clean = sanitize_single_segment(new_name);
  if (!clean) return ready<std::string>(std::move(clean).error());
  auto parent = parent_folder(*path);
  if (!parent) return ready<std::string>(Error::invalid("Path has no parent directory"));
  return on_blocking_pool<std::string>(
      [from = std::move(*path), target = *parent / *clean]() -> Result<std::string> {
        TRY(rename_without_replacing(from, target));
        return VfsUri::local(target).canonical();
      });
}

VfsRouter::Async<std::uint64_t> VfsRouter::delete_entries(std::vector<std::string> uris) const {
  return on_blocking_pool<std::uint64_t>([uris = std::move(uris)] { return delete_all(uris); });
}

}  // namespace varmello::vfs
