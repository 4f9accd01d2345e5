#pragma once
// The capture date, camera model and camera make of a JPEG photo, from its EXIF block. A small
// reader of just enough of the JPEG marker structure and of the TIFF directory format: one read
// of at most 128 KiB, at most two directories of at most 200 entries, texts of at most 256
// bytes. Every problem (wrong extension, unreadable file, no EXIF block, damaged data) gives no
// values; nothing is ever written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace varmello::ops {

struct ExifMeta {
  std::optional<std::string> date_taken;  // in format_exif_date's form: 2023-01-15_143022
  std::optional<std::string> camera_model;
  std::optional<std::string> camera_make;

  friend bool operator==(const ExifMeta&, const ExifMeta&) = default;
};
VARMELLO_RECORD(ExifMeta, JREQ(date_taken), JREQ(camera_model), JREQ(camera_make));

// The file's first 128 KiB are examined; no more is read.
inline constexpr std::size_t kExifReadLimit = 131'072;

// The EXIF values of a ".jpg" or ".jpeg" file (any letter case); none for any other name, or
// when the file gives none of the three values. Only regular files are opened.
std::optional<ExifMeta> extract_jpeg_exif(const std::filesystem::path& path);

// The EXIF values in the first bytes of a JPEG file (what extract_jpeg_exif examines).
std::optional<ExifMeta> parse_jpeg_exif(std::string_view bytes);

// Reads one image file directory at `offset` of the TIFF block into `meta`; sets
// `exif_directory` when it meets the Exif sub-directory pointer.
void parse_ifd(std::string_view tiff, std::size_t offset, bool little_endian, ExifMeta& meta,
               std::optional<std::uint32_t>& exif_directory);

// The text of the ASCII entry at `entry_offset` with `count` characters: trailing NULs and then
// surrounding white space removed; none when empty or out of bounds.
std::optional<std::string> read_ascii_tag(std::string_view tiff, std::size_t entry_offset,
                                          std::uint32_t count, bool little_endian);

// "2023:01:15 14:30:22" becomes "2023-01-15_143022"; a shorter text gets "-" for every space and
// colon.
std::string format_exif_date(std::string_view text);

}  // namespace varmello::ops
