/*
 * Pulls a few text values out of a photo in two stages: a walk over the JPEG segments finds the
 * first EXIF block, then one or two TIFF directories inside it are read. Every offset from then on
 * counts from the start of the TIFF block, not of the file. One ExifMeta is filled across both
 * directories, so the order in which they are read decides which date stays. The readers of
 * numbers check no bounds; their callers compare the offset with the size first.
 */
#include "ops/exif.h"

#include <algorithm>
#include <string>

#include "base/regular_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vfs/file_system.h"

namespace varmello::ops {
namespace {

constexpr std::uint16_t kTagMake = 0x010F;
constexpr std::uint16_t kTagModel = 0x0110;
constexpr std::uint16_t kTagDateTime = 0x0132;
constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;
constexpr std::uint16_t kTagExifPointer = 0x8769;
constexpr std::uint16_t kTypeAscii = 2;
// The stored count is 16 bits wide, so a damaged directory could claim 65535 entries; the cap
// bounds the loop.
constexpr std::size_t kMaxEntries = 200;
// The count includes the closing NUL. A longer text is dropped, not cut.
constexpr std::uint32_t kMaxTextBytes = 256;

// Plain char may be signed: without the cast 0xFF could read as -1, fail the marker comparisons
// and spill sign bits into the shifts below.
std::uint8_t byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

std::uint16_t read_16(std::string_view bytes, std::size_t at, bool little_endian) {
  std::uint16_t a = byte_at(bytes, at);
  std::uint16_t b = byte_at(bytes, at + 1);
  return static_cast<std::uint16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
}

std::uint32_t read_32(std::string_view bytes, std::size_t at, bool little_endian) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The most significant byte goes in first, which in little-endian order is the last one. The
    // bytes 08 00 00 00 are taken as 00, 00, 00, 08 and give 8.
    std::uint32_t b = byte_at(bytes, at + (little_endian ? 3 - i : i));
    value = (value << 8) | b;
  }
  return value;
}

bool has_jpeg_extension(const std::filesystem::path& path) {
  auto name = vfs::final_name_bytes(path);
  if (!name) return false;
  std::size_t dot = name->rfind('.');
  // A leading dot is part of the name, not the start of an extension, so ".jpg" alone is refused.
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view extension = std::string_view(*name).substr(dot + 1);
  if (!base::is_valid_utf8(extension)) return false;
  std::string folded = base::ascii_lowercase(extension);
  return folded == "jpg" || folded == "jpeg";
}

// The TIFF block of an EXIF segment.
std::optional<ExifMeta> parse_tiff(std::string_view tiff) {
  // The header takes 8 bytes: two for the byte order, two for the number 42, four for the offset
  // of the first directory. The reads below rely on this check.
  if (tiff.size() < 8) return std::nullopt;
  bool little_endian;
  if (tiff.substr(0, 2) == "II") {
    little_endian = true;
  } else if (tiff.substr(0, 2) == "MM") {
    little_endian = false;
  } else {
    return std::nullopt;
  }
  if (read_16(tiff, 2, little_endian) != 42) return std::nullopt;
  std::uint32_t first_directory = read_32(tiff, 4, little_endian);

  ExifMeta meta;
  std::optional<std::uint32_t> exif_directory;
  parse_ifd(tiff, first_directory, little_endian, meta, exif_directory);
  if (exif_directory) {
    // Dropping this pointer ends the chain after two directories, so a block whose pointers lead
    // back to themselves cannot cause a loop.
    std::optional<std::uint32_t> not_followed;  // pointers inside the sub-directory
    parse_ifd(tiff, *exif_directory, little_endian, meta, not_followed);
  }
  // A block without a wanted value gives the same result as no block, so a returned ExifMeta holds
  // at least one value.
  if (!meta.date_taken && !meta.camera_model && !meta.camera_make) return std::nullopt;
  return meta;
}

}  // namespace

std::optional<ExifMeta> extract_jpeg_exif(const std::filesystem::path& path) {
  // The name is checked before the file is opened, so other files cost no read.
  if (!has_jpeg_extension(path)) return std::nullopt;
  auto fd = base::open_regular_file(path);
  if (!fd) return std::nullopt;
  std::string buffer(kExifReadLimit, '\0');
  auto read = base::sys::read(fd->get(), buffer);  // one request: only these bytes are examined
  if (!read) return std::nullopt;
  // The read may return less than was asked for; without the cut the parser would walk on into the
  // NUL filler.
  buffer.resize(*read);
  return parse_jpeg_exif(buffer);
}

std::optional<ExifMeta> parse_jpeg_exif(std::string_view bytes) {
  const std::size_t length = bytes.size();
  if (length < 4 || byte_at(bytes, 0) != 0xFF || byte_at(bytes, 1) != 0xD8) return std::nullopt;
  std::size_t p = 2;
  // Four bytes are the least a segment needs: 0xFF, the code and a two-byte length.
  while (p + 4 <= length) {
    if (byte_at(bytes, p) != 0xFF) {
      ++p;  // stray bytes are skipped one at a time
      continue;
    }
    // q stops at the first byte that is not 0xFF, which is the segment's code, however many fill
    // bytes come before it.
    std::size_t q = p;
    while (q < length && byte_at(bytes, q) == 0xFF) ++q;  // fill bytes
    if (q >= length) return std::nullopt;
    std::uint8_t code = byte_at(bytes, q);
    if (code == 0xD9 || code == 0xDA) return std::nullopt;  // end of image, start of scan
    if (q + 3 > length) return std::nullopt;
    // Segment lengths are big-endian whatever byte order the TIFF block inside declares.
    std::size_t segment = read_16(bytes, q + 1, false);
    // The length counts its own two bytes, so 0 and 1 are impossible; letting them through would
    // wrap segment - 2 below.
    if (segment <= 1) return std::nullopt;
    // With the code at q = 3 and a length of 16, the payload is bytes 6 to 19 and the next segment
    // starts at 20. A segment that crosses the end of the buffer ends the search.
    std::size_t next = q + 1 + segment;
    if (next > length) return std::nullopt;
    // Moving p before the payload is looked at lets both continue statements below go on with the
    // next segment.
    p = next;
    if (code != 0xE1) continue;
    std::string_view payload = bytes.substr(q + 3, segment - 2);
    // 14 is the 6-byte signature plus the 8-byte TIFF header. The signature needs its explicit
    // length, since a plain literal would end at the first NUL.
    if (payload.size() < 14 || payload.substr(0, 6) != std::string_view("Exif\0\0", 6)) {
      continue;  // an APP1 segment of another kind, such as XMP
    }
    // The first EXIF block is the only one read, whatever it holds.
    return parse_tiff(payload.substr(6));
  }
  return std::nullopt;
}

void parse_ifd(std::string_view tiff, std::size_t offset, bool little_endian, ExifMeta& meta,
               std::optional<std::uint32_t>& exif_directory) {
  // The offset comes from the file and may point anywhere; a directory outside the block adds
  // nothing.
  if (offset + 2 > tiff.size()) return;
  std::size_t count = std::min<std::size_t>(read_16(tiff, offset, little_endian), kMaxEntries);
  for (std::size_t i = 0; i < count; ++i) {
    // An entry is 12 bytes: tag at 0, type at 2, count at 4, value or offset at 8. In a directory
    // at 8, entry 1 starts at 8 + 2 + 12 = 22.
    std::size_t entry = offset + 2 + 12 * i;
    // Values found before the block runs out stay in meta.
    if (entry + 12 > tiff.size()) return;
    std::uint16_t tag = read_16(tiff, entry, little_endian);
    std::uint16_t type = read_16(tiff, entry + 2, little_endian);
    std::uint32_t values = read_32(tiff, entry + 4, little_endian);
    switch (tag) {
      case kTagMake:
        // The first usable text wins. One that read_ascii_tag refuses leaves the field empty, so a
        // later entry can still fill it.
        if (type == kTypeAscii && !meta.camera_make) {
          meta.camera_make = read_ascii_tag(tiff, entry, values, little_endian);
        }
        break;
      case kTagModel:
        if (type == kTypeAscii && !meta.camera_model) {
          meta.camera_model = read_ascii_tag(tiff, entry, values, little_endian);
        }
        break;
      case kTagDateTime:
        if (type == kTypeAscii && !meta.date_taken) {
          if (auto text = read_ascii_tag(tiff, entry, values, little_endian)) {
            meta.date_taken = format_exif_date(*text);
          }
        }
        break;
      case kTagDateTimeOriginal:
        // Read after DateTime (the sub-directory comes after the first directory), so the
        // original capture time wins wherever the two stand.
        if (type == kTypeAscii) {
          // An unusable text here leaves the date from DateTime in place.
          if (auto text = read_ascii_tag(tiff, entry, values, little_endian)) {
            meta.date_taken = format_exif_date(*text);
          }
        }
        break;
      case kTagExifPointer:
        // Stored unchecked; parse_ifd tests the range when it is called with this offset.
        exif_directory = read_32(tiff, entry + 8, little_endian);
        break;
      default:
        break;
    }
  }
}

std::optional<std::string> read_ascii_tag(std::string_view tiff, std::size_t entry_offset,
                                          std::uint32_t count, bool little_endian) {
  if (count < 1 || count > kMaxTextBytes) return std::nullopt;
  std::size_t start;
  if (count <= 4) {
    // A value of up to four bytes sits in the entry's own value field; a longer one leaves its
    // offset there instead.
    start = entry_offset + 8;
    if (start + count > tiff.size()) return std::nullopt;
  } else {
    // parse_ifd has already checked this, but the function can also be called on its own.
    if (entry_offset + 12 > tiff.size()) return std::nullopt;
    start = read_32(tiff, entry_offset + 8, little_endian);
    if (start + count > tiff.size()) return std::nullopt;
  }
  std::string text = base::lossy_utf8(tiff.substr(start, count));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::string trimmed(base::trim_white_space(text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string format_exif_date(std::string_view text) {
  std::string_view t = base::trim_white_space(text);
  // The transform appends to the output itself, so it can replace a character or leave it out.
  auto replaced = [](std::string_view part, auto transform) {
    std::string out;
    for (char c : part) transform(out, c);
    return out;
  };
  auto short_form = [&] {
    return replaced(
        t, [](std::string& out, char c) { out.push_back(c == ' ' || c == ':' ? '-' : c); });
  };
  if (t.size() < 19) return short_form();
  std::string_view date = t.substr(0, 10);
  // Byte 10, the separator, is skipped whatever it is, and so is all from byte 19 on, such as a
  // time zone.
  std::string_view time = t.substr(11, 8);
  // A cut inside a multi-byte character would give broken text: such a value keeps its whole
  // text in the short form instead.
  if (!base::is_valid_utf8(date) || !base::is_valid_utf8(time)) return short_form();
  return replaced(date, [](std::string& out, char c) { out.push_back(c == ':' ? '-' : c); }) + "_" +
         replaced(time, [](std::string& out, char c) {
           if (c != ':') out.push_back(c);
         });
}

}  // namespace varmello::ops
