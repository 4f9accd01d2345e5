/*
 * Writes lists of member descriptions into archive files with libarchive, and turns listings and
 * unpacked folders into text that tests can compare. The member helpers fill a FixtureMember,
 * write_fixture stores the members in the order given, and names and tree both mark folders with a
 * trailing "/". The assertions in write_fixture end only that function, so a caller that must not
 * go on with an incomplete archive has to check for a fatal failure itself.
 */
#pragma once
// Builds zip, tar and gzip-compressed tar fixtures for tests, member by member, with any
// stored name (unsafe ones included), links and times.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/listing.h"

namespace varmello::vfs::test_support {

enum class FixtureFormat { zip, tar, tar_gz };

// `content` is written only for the type file, and `link_target` is read only for the two link
// types. `mtime_s` counts seconds since the epoch.
struct FixtureMember {
  enum class Type { file, folder, symlink, hardlink };
  std::string name;
  std::string content;
  Type type = Type::file;
  std::string link_target;  // symlink and hardlink
  std::int64_t mtime_s = 0;
};

inline FixtureMember file_member(std::string name, std::string content, std::int64_t mtime = 0) {
  return {std::move(name), std::move(content), FixtureMember::Type::file, "", mtime};
}
inline FixtureMember folder_member(std::string name) {
  return {std::move(name), "", FixtureMember::Type::folder, "", 0};
}
inline FixtureMember link_member(std::string name, std::string target,
                                 FixtureMember::Type type = FixtureMember::Type::symlink) {
  return {std::move(name), "", type, std::move(target), 0};
}

inline void write_fixture(const std::filesystem::path& path, FixtureFormat format,
                          const std::vector<FixtureMember>& members) {
  archive* writer = archive_write_new();
  if (format == FixtureFormat::zip) {
    archive_write_set_format_zip(writer);
  } else {
    // Restricted pax stays with plain ustar headers and adds extended ones only for members that
    // need them.
    archive_write_set_format_pax_restricted(writer);
    // Names that are not UTF-8 (an old Latin-1 system's) are stored as their bytes.
    for (const FixtureMember& member : members) {
      if (!base::is_valid_utf8(member.name)) {
        ASSERT_EQ(archive_write_set_format_option(writer, "pax", "hdrcharset", "BINARY"),
                  ARCHIVE_OK);
        // The option holds for the whole archive, so one such name settles it.
        break;
      }
    }
    // Format, options and filter have to be set before the archive is opened for writing.
    if (format == FixtureFormat::tar_gz) archive_write_add_filter_gzip(writer);
  }
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK)
      << archive_error_string(writer);
  for (const FixtureMember& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_mtime(entry, member.mtime_s, 0);
    switch (member.type) {
      case FixtureMember::Type::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The header carries the size ahead of the data, so it must be known before
        // archive_write_header.
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
        break;
      case FixtureMember::Type::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case FixtureMember::Type::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, member.link_target.c_str());
        break;
      case FixtureMember::Type::hardlink:
        // A hard link is a regular file entry that names another member as its target; it gets no
        // size and no data here.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_hardlink(entry, member.link_target.c_str());
        break;
    }
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
    if (member.type == FixtureMember::Type::file && !member.content.empty()) {
      ASSERT_EQ(archive_write_data(writer, member.content.data(), member.content.size()),
                static_cast<la_ssize_t>(member.content.size()));
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive, such as the central directory of a zip, so a failure
  // can still surface here.
  ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
  archive_write_free(writer);
}

// The names of a listing, folders with a trailing "/".
inline std::vector<std::string> names(const core::ListDirResponse& listing) {
  std::vector<std::string> out;
  for (const auto& entry : listing.entries) out.push_back(entry.name + (entry.is_dir ? "/" : ""));
  return out;
}

// Every file and folder below `folder`, relative, folders with a trailing "/".
inline std::set<std::string> tree(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string relative = entry.path().lexically_relative(folder).string();
    // is_directory() follows links, so without the second test a link to a folder would be marked
    // like a folder. The iterator does not enter such a link either.
    out.insert(relative + (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
  }
  return out;
}

}  // namespace varmello::vfs::test_support
