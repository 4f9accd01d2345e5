#pragma once
// What the local and the archive provider share: the listing order, the preview builder with
// its text test and media-type hint, the MIME table, the archive-name test and the extension
// rule of listing rows.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing.h"

namespace varmello::vfs {

// The preview examines at most this many bytes of a file (256 KiB); one more is read to know
// whether the file is longer.
inline constexpr std::size_t kPreviewLimit = 262'144;

// The extension of a name: the part after its last "." when the name does not begin with that
// ".", ASCII-lower-cased; empty when there is none or it is not valid UTF-8.
std::string name_extension(std::string_view name);

// Folders first, then by name with ASCII letters lower-cased, compared byte by byte; a stable
// sort, so names equal under that comparison keep the order in which they were read.
void sort_entries(std::vector<core::FileEntry>& entries);

// The preview of `bytes` (the examined part of an entry): text when it holds no zero byte and is
// valid UTF-8; the media-type hint from the name's extension.
core::PreviewPayload build_preview_payload(std::string uri, std::string name, std::uint64_t size,
                                           std::string_view bytes, bool truncated);

// The MIME type served for a file name; "application/octet-stream" when unknown.
std::string mime_type_for_name(std::string_view name);

// Whether the file name marks an archive the archive provider opens: ".zip", ".tar", ".tgz" or
// ".tar.gz", any letter case.
bool is_supported_archive(const std::filesystem::path& path);

}  // namespace varmello::vfs
