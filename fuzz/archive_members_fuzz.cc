// Zip, tar and gzip-compressed tar archives through the archive provider: the listing of the
// root and of every folder it shows (by name and over an open descriptor), every file listed
// read whole and previewed, and the unpack into a scratch folder, twice (the second time over
// what the first wrote, refusing existing files). After each unpack nothing may stand beside
// the destination folder and nothing inside it may be a link: an archive never writes outside
// the folder it is unpacked into, and links are never made.
//
// An input that starts with a zip signature ("PK") is a zip, one that starts with the gzip
// signature a tar.gz, and one whose first line is "zip", "tar" or "tar.gz" a list of members
// that the target packs into an archive of that kind first, so that mutations reach the
// member names instead of dying in the header checksums: lines "--- NAME" each start a member
// whose bytes run to the next such line; a NAME ending in "/" is a folder, "NAME -> TARGET" a
// symbolic link and "NAME => TARGET" a hard link. Any other input is a tar as is.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vfs/provider_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;

constexpr std::uint64_t kReadLimit = 1 << 20;
// The unpack's volume as the guard sees it: large enough for every input, the same everywhere.
constexpr std::uint64_t kVolumeBytes = 1ull << 32;
// The folders of one listing visited below the root, at most.
constexpr std::size_t kMostFolders = 16;

struct PackedMember {
  std::string name;
  std::string data;
  std::optional<std::string> symlink;
  std::optional<std::string> hardlink;
  bool folder = false;
};

// The parts of the input as members: a name ending in "/" is a folder, "NAME -> TARGET" a
// symbolic link and "NAME => TARGET" a hard link.
std::vector<PackedMember> members_of(std::string_view text) {
  std::vector<PackedMember> members;
  for (fuzz::MarkedPart& part : fuzz::marked_parts(text)) {
    PackedMember member;
    std::string_view name = part.name;
    if (auto arrow = name.find(" -> "); arrow != std::string_view::npos) {
      member.symlink = std::string(name.substr(arrow + 4));
      name = name.substr(0, arrow);
    } else if (auto fat = name.find(" => "); fat != std::string_view::npos) {
      member.hardlink = std::string(name.substr(fat + 4));
      name = name.substr(0, fat);
    }
    member.folder = name.ends_with('/');
    member.name = std::string(name);
    member.data = std::move(part.data);
    members.push_back(std::move(member));
  }
  return members;
}

bool write_archive(const fs::path& path, std::string_view kind,
                   const std::vector<PackedMember>& members) {
  archive* out = archive_write_new();
  bool written = (kind == "zip" ? archive_write_set_format_zip(out)
                                : archive_write_set_format_pax_restricted(out)) == ARCHIVE_OK;
  if (written && kind == "tar.gz") written = archive_write_add_filter_gzip(out) == ARCHIVE_OK;
  written = written && archive_write_open_filename(out, path.c_str()) == ARCHIVE_OK;
  for (const PackedMember& member : members) {
    if (!written || member.name.empty() || member.name.find('\0') != std::string::npos) continue;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, 0644);
    std::string_view data;
    if (member.symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, member.symlink->c_str());
    } else if (member.hardlink) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, member.hardlink->c_str());
    } else if (member.folder) {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      data = member.data;
    }
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    written = archive_write_header(out, entry) == ARCHIVE_OK &&
              (data.empty() || archive_write_data(out, data.data(), data.size()) ==
                                   static_cast<la_ssize_t>(data.size()));
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
  return written;
}

// The archive file of this input, named by its kind; none when the members cannot be packed.
std::optional<fs::path> archive_of(std::string_view bytes) {
  const fs::path& dir = fuzz::scratch_dir();
  for (std::string_view kind : {"zip", "tar", "tar.gz"}) {
    const std::string first_line = std::string(kind) + "\n";
    if (!bytes.starts_with(first_line)) continue;
    fs::path path = dir / ("packed." + std::string(kind));
    if (!write_archive(path, kind, members_of(bytes.substr(first_line.size())))) {
      return std::nullopt;
    }
    return path;
  }
  std::string_view ending = bytes.starts_with("PK")         ? "zip"
                            : bytes.starts_with("\x1f\x8b") ? "tar.gz"
                                                            : "tar";
  fs::path path = dir / ("given." + std::string(ending));
  fuzz::write_file(path, bytes);
  return path;
}

void read_listed(const fs::path& archive, const core::ListDirResponse& listing,
                 std::vector<std::string>& folders) {
  for (const core::FileEntry& entry : listing.entries) {
    if (entry.is_dir) {
      if (folders.size() < kMostFolders) folders.push_back(entry.path);
      continue;
    }
    auto raw = vfs::ArchiveVfsProvider::read_raw(archive, entry.path, kReadLimit);
    if (raw && raw->bytes.size() > kReadLimit) std::abort();
    (void)vfs::ArchiveVfsProvider::preview(archive, entry.path);
  }
}

void list_and_read(const fs::path& archive) {
  std::vector<std::string> folders{""};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    auto listing = vfs::ArchiveVfsProvider::list_dir(archive, folders[i], vfs::HiddenEntries::show);
    if (!listing) continue;
    read_listed(archive, *listing, folders);
  }
  // The same over a descriptor already open, as the routes that judged the file first read it.
  if (int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    (void)vfs::ArchiveVfsProvider::list_open_archive(base::UniqueFd(fd), archive, "",
                                                     vfs::HiddenEntries::hide);
  }
  if (int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    (void)vfs::ArchiveVfsProvider::read_open_archive(base::UniqueFd(fd), archive, "a", kReadLimit);
  }
}

// Nothing but the destination beside it, and no link inside it.
void check_walls(const fs::path& room, const fs::path& dest) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(room, error)) {
    if (entry.path() != dest) std::abort();
  }
  if (!fs::exists(fs::symlink_status(dest, error))) return;
  if (fs::is_symlink(fs::symlink_status(dest, error))) std::abort();
  for (auto it = fs::recursive_directory_iterator(dest, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_symlink()) std::abort();
  }
}

void unpack(const fs::path& archive) {
  const fs::path room = fuzz::scratch_dir() / "room";
  const fs::path dest = room / "dest";
  std::error_code error;
  fs::remove_all(room, error);
  fs::create_directories(room, error);
  vfs::UnpackOptions options;
  options.available_bytes = [](const fs::path&) -> base::Result<std::uint64_t> {
    return kVolumeBytes;
  };
  options.check_member = [](const fs::path& relative) -> base::Result<void> {
    if (relative.empty() || relative.is_absolute()) std::abort();
    for (const auto& part : relative) {
      if (part == "..") std::abort();
    }
    return base::ok();
  };
  (void)vfs::ArchiveVfsProvider::unpack_archive(archive, dest, options);
  check_walls(room, dest);
  options.existing = vfs::ExistingFiles::refuse;
  (void)vfs::ArchiveVfsProvider::unpack_archive(archive, dest, options);
  check_walls(room, dest);
  fs::remove_all(room, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = archive_of(fuzz::as_text(data, size));
  if (!archive) return 0;
  list_and_read(*archive);
  unpack(*archive);
  return 0;
}
