/*
 * Presents zip and tar archives as read-only folders on top of libarchive. Each public call picks
 * the format from the archive's name, opens it through open_archive and steps through the members
 * with next_member, since members are met in stored order. list_archive gathers the direct
 * children of one folder, while find_member stops at a wanted member so that its data can be read
 * next. The variants that take a descriptor share these paths and differ only in where the open
 * file comes from.
 */
#include "vfs/provider_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/regular_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "vfs/file_system.h"
#include "vfs/listing_helpers.h"
#include "vfs/provider_archive_internal.h"
#include "vfs/zip_directory_internal.h"

namespace varmello::vfs {

base::Error archive_error(archive* handle) {
  // The text belongs to the handle, so this must be called before the handle is freed or used
  // again.
  const char* text = archive_error_string(handle);
  return base::Error::io(text != nullptr ? text : "archive error");
}

std::string forward_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

namespace {

namespace fs = std::filesystem;
using base::Error;
using base::path_to_text;
using base::Result;

// The gzip decoder reads the archive file through a buffer of this size.
constexpr std::size_t kGzipReadBuffer = 32'768;
constexpr std::size_t kTarReadBlock = 10'240;

// The longest zip without members: the 22-byte end record and a comment of at most 65,535 bytes.
constexpr std::size_t kLongestEmptyZip = 22 + 65'535;

std::uint16_t little_endian_16(std::string_view bytes, std::size_t at) {
  // The casts to unsigned char keep bytes from 0x80 up from being sign-extended: 0x34 0x12 gives
  // 0x1234. The caller must make sure that `at` + 1 is inside the view.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Whether the file open as `fd` is a zip archive that holds no member: an end-of-central-
// directory record that counts none and no central directory before it. It is read from its
// start, wherever the descriptor stands.
bool is_empty_zip(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  // One byte more than the longest possible size is requested, so that a longer file shows itself
  // by its length and is turned down.
  auto bytes = base::sys::read_to_end(fd, kLongestEmptyZip + 1);
  if (!bytes || bytes->size() < 22 || bytes->size() > kLongestEmptyZip) return false;
  if (!bytes->starts_with(std::string_view("PK\x05\x06", 4))) return false;
  std::string_view record = *bytes;
  // Offsets 8 and 10 hold the member counts and offset 20 the comment length. The comment must
  // fill the rest exactly: a file of 30 bytes needs a length of 8 there. The 22-byte minimum above
  // keeps all three reads in range.
  return little_endian_16(record, 8) == 0 && little_endian_16(record, 10) == 0 &&
         little_endian_16(record, 20) == record.size() - 22;
}

// The member's stored path as the reader gives it, as text (lossy UTF-8), backslashes not yet
// replaced.
std::string stored_name(archive_entry* entry) {
  // The UTF-8 form can be null when the stored name does not convert; then the raw bytes are used
  // with the invalid ones replaced.
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const char* bytes = archive_entry_pathname(entry)) return base::lossy_utf8(bytes);
  return {};
}

}  // namespace

// Only the name decides, whatever its letter case, and the content is not looked at: "A.TGZ" gives
// tar_gz.
Result<ArchiveKind> archive_kind(const fs::path& archive_path) {
  std::string text = base::ascii_lowercase(path_to_text(archive_path));
  if (text.ends_with(".zip")) return ArchiveKind::zip;
  if (text.ends_with(".tar.gz") || text.ends_with(".tgz")) return ArchiveKind::tar_gz;
  if (text.ends_with(".tar")) return ArchiveKind::tar;
  return Error::invalid("Unsupported archive format: " + path_to_text(archive_path));
}

// `file_error` wraps only a failure to open the file, so a caller can add its own context; errors
// from libarchive are returned as they are. When `given` holds a descriptor, `archive_path` is not
// opened.
Result<ReadArchive> open_archive(const fs::path& archive_path, ArchiveKind kind,
                                 const std::function<Error(Error)>& file_error,
                                 base::UniqueFd given) {
  if (!given) {
    auto fd = base::open_regular_file(archive_path);
    if (!fd) return file_error(std::move(fd).error());
    given = std::move(*fd);
  }
  ReadArchive opened{kind, std::move(given),
                     std::unique_ptr<archive, ReadFree>(archive_read_new())};
  archive* handle = opened.handle.get();
  std::size_t block = kTarReadBlock;
  if (kind == ArchiveKind::zip) {
    archive_read_support_format_zip_seekable(handle);
  } else {
    archive_read_support_format_tar(handle);
    if (kind == ArchiveKind::tar_gz) {
      archive_read_support_filter_gzip(handle);
      block = kGzipReadBuffer;
    }
  }
  if (archive_read_open_fd(handle, opened.fd.get(), block) != ARCHIVE_OK) {
    // libarchive's refusal is checked against the empty zip, which is a valid archive. Dropping
    // the handle marks that case, and next_member then reports the end at once.
    if (kind == ArchiveKind::zip && is_empty_zip(opened.fd.get())) {
      opened.handle.reset();
      return opened;
    }
    return archive_error(handle);
  }
  return opened;
}

// Advances to the next header; an empty optional means the end. The returned entry belongs to the
// reader and is valid only until the next call, so whatever is needed from it must be copied
// first.
Result<std::optional<Member>> next_member(ReadArchive& opened) {
  archive* handle = opened.handle.get();
  if (handle == nullptr) return std::nullopt;  // a zip without members
  archive_entry* entry = nullptr;
  int status = archive_read_next_header(handle, &entry);
  if (status == ARCHIVE_EOF) return std::nullopt;
  // Status codes are negative and grow more severe downwards, so a mere warning passes and the
  // member is still used.
  if (status < ARCHIVE_WARN) return archive_error(handle);
  if (opened.kind != ArchiveKind::zip) {
    const char* bytes = archive_entry_pathname(entry);
    std::string name = stored_name(entry);
    // `stored` keeps the raw bytes of the path, while `name` is the text form, in which invalid
    // bytes may have been replaced.
    std::string stored = bytes != nullptr ? std::string(bytes) : name;
    return Member{entry, std::move(name), std::move(stored)};
  }
  // The directory names are read once, at the first member, and then matched by position: the
  // third header gets the third name. Headers must therefore be taken only through this function,
  // or `members_read` falls out of step.
  if (!opened.zip_names) opened.zip_names = TRY(read_zip_directory_names(opened.fd.get()));
  if (opened.members_read >= opened.zip_names->size()) {
    return Error::invalid("The zip reader found more members than the central directory lists");
  }
  const std::string& name = (*opened.zip_names)[opened.members_read++].name;
  return Member{entry, base::lossy_utf8(name), name};
}

Error encrypted_member(std::string_view name) {
  return Error::invalid("Zip entry '" + std::string(name) + "' is encrypted");
}

namespace {

// The result is a view into the argument, so the text behind it must outlive it.
std::string_view strip_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// A member's path as the listing shows it: backslashes turned into "/", leading and trailing "/"
// removed, and leading "./" folders dropped, so that a tar made with "tar -C folder ." (whose
// members are "./a", "./b/c") lists "a" and "b" and not one hidden "." folder.
std::string member_path(std::string_view stored) {
  // Backslashes are turned first, so that they count as separators in the steps below. ".//b/c/"
  // becomes ".//b/c", then "/b/c" and last "b/c"; a lone "." becomes empty, which the listing
  // skips.
  std::string text = forward_slashes(std::string(stored));
  std::string_view path = strip_slashes(text);
  while (path == "." || path.starts_with("./")) {
    path.remove_prefix(path == "." ? 1 : 2);
    while (path.starts_with('/')) path.remove_prefix(1);
  }
  return std::string(path);
}

// The inner path of a location without leading and trailing "/", backslashes turned into "/".
std::string normalise_inner(std::string_view inner) {
  return forward_slashes(std::string(strip_slashes(inner)));
}

// Up to `limit` bytes of the current member's data.
Result<std::string> read_member_data(archive* handle, std::size_t limit, std::size_t reserve = 0) {
  std::string data;
  // `reserve` is only a hint for the allocation and is capped by `limit`, so a huge size declared
  // in a header cannot ask for more memory than the caller allows.
  data.reserve(std::min(reserve, limit));
  char buffer[kCopyBuffer];
  while (data.size() < limit) {
    la_ssize_t got =
        archive_read_data(handle, buffer, std::min(sizeof buffer, limit - data.size()));
    if (got < 0) return archive_error(handle);
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

// One member reduced to what a listing needs.
struct MemberRow {
  std::string name;
  bool is_folder = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
};

MemberRow member_row(ArchiveKind kind, const Member& member) {
  MemberRow row;
  archive_entry* entry = member.entry;
  std::string stored = member.name;
  if (kind == ArchiveKind::zip) {
    // Zip folders are conventionally marked by a trailing slash, so the name counts as well as the
    // file type. A backslash is accepted because separators are only unified at the end.
    row.is_folder = stored.ends_with('/') || stored.ends_with('\\') ||
                    archive_entry_filetype(entry) == AE_IFDIR;
    row.size = archive_entry_size_is_set(entry)
                   ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)))
                   : 0;
    // Member times of zip archives are not read.
  } else {
    row.is_folder = archive_entry_filetype(entry) == AE_IFDIR;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      row.size = static_cast<std::uint64_t>(archive_entry_size(entry));
    }
    if (archive_entry_mtime_is_set(entry) && archive_entry_mtime(entry) > 0) {
      // Seconds become milliseconds, so 5 gives 5000. Missing, zero and negative times leave 0.
      row.modified_ms = static_cast<std::uint64_t>(archive_entry_mtime(entry)) * 1000;
    }
  }
  row.name = forward_slashes(std::move(stored));
  return row;
}

core::FileEntry member_entry(const fs::path& archive_path, const std::string& normalised_inner,
                             std::string name, bool is_dir) {
  core::FileEntry entry;
  // In the folder "docs" the name "a.txt" gives the path "docs/a.txt"; at the root the path is the
  // name alone, without a leading "/".
  entry.path = normalised_inner.empty() ? name : normalised_inner + "/" + name;
  entry.uri = core::VfsUri::archive(archive_path, entry.path).canonical();
  entry.is_dir = is_dir;
  entry.readonly = true;
  if (!is_dir) entry.extension = name_extension(name);
  // Moved last, because the path and the extension above still read `name`.
  entry.name = std::move(name);
  return entry;
}

// The member whose path equals `inner`, positioned for reading its data.
struct FoundMember {
  ReadArchive opened;
  std::optional<std::uint64_t> size;
};

Result<FoundMember> find_member(const fs::path& archive_path, const std::string& inner,
                                base::UniqueFd given) {
  ArchiveKind kind = TRY(archive_kind(archive_path));
  auto opened = TRY(open_archive(
      archive_path, kind, [](Error error) { return error; }, std::move(given)));
  auto not_found_in_zip = [&](Error cause) {
    return with_cause(Error::not_found("Entry '" + inner + "' not found in zip"), std::move(cause));
  };
  while (true) {
    auto next = next_member(opened);
    if (!next) {
      if (kind == ArchiveKind::zip) return not_found_in_zip(std::move(next).error());
      return std::move(next).error();
    }
    if (!*next) break;
    archive_entry* entry = (*next)->entry;
    const std::string& name = (*next)->name;
    // A zip member is found by its exact stored name, or without the leading "./" its listing
    // drops; a tar member by the path the listing shows.
    bool matches = kind == ArchiveKind::zip
                       ? name == inner || (name.starts_with("./") && member_path(name) == inner)
                       : member_path(name) == inner;
    if (!matches) continue;
    // Only the wanted member's encryption matters here, so a plain member beside encrypted ones
    // stays readable, whereas list_archive refuses the whole listing.
    if (kind == ArchiveKind::zip && archive_entry_is_encrypted(entry)) {
      return not_found_in_zip(encrypted_member(inner));
    }
    std::optional<std::uint64_t> size;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0) {
      size = static_cast<std::uint64_t>(archive_entry_size(entry));
    }
    // The reader stands just after this member's header, so the next data read yields its content.
    // Moving `opened` hands over the same reader, which must not be advanced before that read. A
    // match also means that the handle is not null, as an empty zip yields no member.
    return FoundMember{std::move(opened), size};
  }
  if (kind == ArchiveKind::zip) {
    return not_found_in_zip(Error::not_found("specified file not found in archive"));
  }
  return Error::not_found("Entry '" + inner + "' not found in tar archive");
}

std::string member_name(const std::string& inner) {
  std::size_t slash = inner.rfind('/');
  return slash == std::string::npos ? inner : inner.substr(slash + 1);
}

// The listing of `inner_path` in the archive at `archive_path`, read through `given` when it
// holds a descriptor.
Result<core::ListDirResponse> list_archive(const fs::path& archive_path,
                                           std::string_view inner_path, HiddenEntries hidden,
                                           base::UniqueFd given) {
  ArchiveKind kind = TRY(archive_kind(archive_path));
  std::string inner = normalise_inner(inner_path);
  auto opened = TRY(open_archive(
      archive_path, kind,
      [&](Error error) {
        if (kind != ArchiveKind::zip) return error;
        return with_cause(Error::io("Cannot open zip " + path_to_text(archive_path)),
                          std::move(error));
      },
      std::move(given)));

  // The trailing "/" keeps siblings apart: with "docs/" the member "docs2/x" does not match, and
  // neither does the entry of "docs" itself.
  std::string prefix = inner.empty() ? std::string() : inner + "/";
  std::map<std::string, core::FileEntry> children;
  while (true) {
    std::optional<Member> member_read = TRY(next_member(opened));
    if (!member_read) break;
    // Checked before the folder filter, so an encrypted member anywhere that the loop reaches
    // fails the listing.
    if (kind == ArchiveKind::zip && archive_entry_is_encrypted(member_read->entry)) {
      return encrypted_member(member_read->name);
    }
    MemberRow row = member_row(kind, *member_read);
    std::string path = member_path(row.name);
    std::string_view name = path;
    if (name.empty()) continue;
    std::string_view rest = name;
    if (!prefix.empty()) {
      if (!name.starts_with(prefix)) continue;
      rest = name.substr(prefix.size());
      if (rest.empty()) continue;
    }
    // Only the first component below the listed folder is judged: at the root ".git/config" is
    // left out, but a listing of ".git" itself shows "config".
    if (hidden == HiddenEntries::hide && rest.starts_with('.')) continue;
    std::size_t slash = rest.find('/');
    // A deeper member proves that a folder exists even without a member of its own: for
    // "docs/a/b.txt" listed at "docs", `rest` is "a/b.txt" and the folder "a" is implied. It takes
    // the time of the first member that implies it, and a row already present is kept.
    if (slash != std::string_view::npos) {
      std::string folder(rest.substr(0, slash));
      if (!children.contains(folder)) {
        core::FileEntry implied = member_entry(archive_path, inner, folder, true);
        implied.modified_ms = row.modified_ms;
        children.emplace(folder, std::move(implied));
      }
      continue;
    }
    core::FileEntry member = member_entry(archive_path, inner, std::string(rest), row.is_folder);
    member.size = row.is_folder ? 0 : row.size;
    member.modified_ms = row.modified_ms;
    // An explicit member replaces an implied folder row, bringing its own time, and also replaces
    // an earlier member of the same name.
    children.insert_or_assign(std::string(rest), std::move(member));
  }

  core::ListDirResponse response;
  // The map yields names in byte order and sort_entries is stable, so names that differ only in
  // case come out the same way whatever their order in the archive. When no member lies below
  // `inner`, the listing is empty and not an error.
  for (auto& [name, entry] : children) response.entries.push_back(std::move(entry));
  sort_entries(response.entries);
  response.uri = core::VfsUri::archive(archive_path, inner).canonical();
  if (!inner.empty()) {
    // The parent of "a/b" is "a", and that of "a" is the archive's root. The root's own parent is
    // the local folder holding the archive, so that going up leaves the archive.
    std::size_t slash = inner.rfind('/');
    response.parent_uri =
        core::VfsUri::archive(archive_path,
                              slash == std::string::npos ? "" : inner.substr(0, slash))
            .canonical();
  } else if (auto parent = parent_folder(archive_path); parent && !parent->empty()) {
    response.parent_uri = core::VfsUri::local(*parent).canonical();
  }
  return response;
}

// One member whole of the archive at `archive_path`, read through `given` when it holds a
// descriptor.
Result<RawFile> read_archive_member(const fs::path& archive_path, std::string_view inner_path,
                                    std::uint64_t max_bytes, base::UniqueFd given) {
  std::string inner = normalise_inner(inner_path);
  FoundMember found = TRY(find_member(archive_path, inner, std::move(given)));
  auto too_large = [&] {
    return Error::invalid("Archive entry '" + inner + "' exceeds raw view limit");
  };
  // A declared size that is too large is refused before any data is read. The size can be missing,
  // so the bytes actually read are checked again below.
  if (found.size && *found.size > max_bytes) return too_large();
  // One byte beyond the maximum is requested to detect an overrun: with `max_bytes` 10, up to 11
  // bytes are read, and an eleventh means refusal. The cap at SIZE_MAX - 1 keeps `limit` + 1 from
  // wrapping to 0.
  std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, SIZE_MAX - 1));
  std::string data =
      TRY(read_member_data(found.opened.handle.get(), limit + 1, found.size.value_or(0)));
  if (data.size() > max_bytes) return too_large();
  return RawFile{std::move(data), mime_type_for_name(member_name(inner))};
}

}  // namespace

Result<core::ListDirResponse> ArchiveVfsProvider::list_dir(const fs::path& archive_path,
                                                           std::string_view inner_path,
                                                           HiddenEntries hidden) {
  // The empty descriptor makes open_archive open the file by its path.
  return list_archive(archive_path, inner_path, hidden, {});
}

Result<core::ListDirResponse> ArchiveVfsProvider::list_open_archive(base::UniqueFd archive_fd,
                                                                    const fs::path& archive_path,
                                                                    std::string_view inner_path,
                                                                    HiddenEntries hidden) {
  return list_archive(archive_path, inner_path, hidden, std::move(archive_fd));
}

Result<core::PreviewPayload> ArchiveVfsProvider::preview(const fs::path& archive_path,
                                                         std::string_view inner_path) {
  std::string inner = normalise_inner(inner_path);
  FoundMember found = TRY(find_member(archive_path, inner, {}));
  // The extra byte only reveals that more data follows: 262,145 bytes read means truncated, and
  // the data is then cut back to 262,144.
  std::string data =
      TRY(read_member_data(found.opened.handle.get(), kPreviewLimit + 1, kPreviewLimit + 1));
  bool truncated = data.size() > kPreviewLimit;
  if (truncated) data.resize(kPreviewLimit);
  // The size shown is the one declared for the whole member, or 0 when the archive gives none, and
  // not the length of the examined part.
  return build_preview_payload(core::VfsUri::archive(archive_path, inner).canonical(),
                               member_name(inner), found.size.value_or(0), data, truncated);
}

Result<RawFile> ArchiveVfsProvider::read_raw(const fs::path& archive_path,
                                             std::string_view inner_path, std::uint64_t max_bytes) {
  return read_archive_member(archive_path, inner_path, max_bytes, {});
}

Result<RawFile> ArchiveVfsProvider::read_open_archive(base::UniqueFd archive_fd,
                                                      const fs::path& archive_path,
                                                      std::string_view inner_path,
                                                      std::uint64_t max_bytes) {
  // Ownership of the descriptor passes down into the reader, so the caller must not use or close
  // it afterwards.
  return read_archive_member(archive_path, inner_path, max_bytes, std::move(archive_fd));
}

}  // namespace varmello::vfs
