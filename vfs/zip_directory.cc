/*
 * Reads a zip archive's central directory through a file descriptor and returns the member names
 * sorted by local header offset. The end record near the end of the file leads to the directory,
 * whose records are parsed and then compared with the local headers they point to. Bytes are
 * fetched with pread at explicit offsets, so the descriptor's own position plays no part. Sizes
 * and offsets taken from the file are checked against its length before the directory is loaded,
 * and a failed check ends the whole read with an error.
 */
#include "vfs/zip_directory_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "base/syscall.h"
#include "base/text.h"

namespace varmello::vfs {
namespace {

using base::Error;
using base::Result;

constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDirectoryRecordSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
// These sizes cover only the fixed part of each record; names, extra fields and comments follow
// it.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kDirectoryRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// The comment length is a 16-bit field, which bounds how far from the end of the file the end
// record can start.
constexpr std::size_t kLongestComment = 65'535;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;

// Does no bounds check: the caller guarantees that at + width lies within bytes, and width is at
// most 8. Bytes 34 12 (hex) with width 2 give 0x12 first, then 0x1234.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) {
    // Without the cast, a byte of 0x80 or more could be sign-extended and set all the higher bits.
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  }
  return value;
}

Error unreadable_directory() { return Error::invalid("Cannot read the zip central directory"); }

// Returns exactly length bytes or an error. pread may deliver less than asked, hence the loop; a
// result of 0 means the file ended too early. The buffer is allocated up front, so callers bound
// length first.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    std::size_t got = TRY(
        base::sys::pread(fd, std::span<char>(bytes.data() + done, length - done), offset + done));
    if (got == 0) return unreadable_directory();
    done += got;
  }
  return bytes;
}

// Holds what the archive claims; read_zip_directory_names checks it against the file size before
// use.
struct DirectoryExtent {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Whether the end record at `at` of `tail` (which starts at `tail_start` in the file) can be
// the archive's: one volume, and a directory that ends before the record. The bytes of the
// signature may also stand inside the archive comment.
bool plausible_end_record(std::string_view tail, std::size_t at, std::uint64_t tail_start) {
  auto disk = little_endian(tail, at + 4, 2);
  auto directory_disk = little_endian(tail, at + 6, 2);
  // 0xffff is accepted beside 0 because zip64 archives may put that filler in fields whose real
  // value is in the zip64 record.
  if ((disk != 0 && disk != 0xffff) || directory_disk != disk) return false;
  if (little_endian(tail, at + 8, 2) != little_endian(tail, at + 10, 2)) return false;
  std::uint64_t size = little_endian(tail, at + 12, 4);
  std::uint64_t offset = little_endian(tail, at + 16, 4);
  // A saturated size or offset says nothing about the real position, so the check below can't be
  // applied.
  if (size == 0xffffffff || offset == 0xffffffff) return true;
  // Both values fit in 32 bits, so the 64-bit sum can't wrap. Offset 1000 and size 200 suit a
  // record at 1200 or later, but not one at 1100.
  return offset + size <= tail_start + at;
}

// Finds the end record (the last plausible one in the file) and, when its fields overflow, the
// zip64 end record it points to.
Result<DirectoryExtent> directory_extent(int fd, std::uint64_t file_size) {
  if (file_size < kEndRecordSize) return unreadable_directory();
  std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndRecordSize + kLongestComment);
  std::uint64_t tail_start = file_size - tail_size;
  std::string tail = TRY(read_at(fd, tail_start, static_cast<std::size_t>(tail_size)));
  // Starts one past the last position where a whole record fits, because the loop decrements
  // before it tests. A 100-byte tail gives 79, so 78 is tried first and 0 last.
  std::size_t at = tail.size() - kEndRecordSize + 1;
  while (true) {
    if (at == 0) return unreadable_directory();
    --at;
    if (little_endian(tail, at, 4) == kEndRecordSignature &&
        plausible_end_record(tail, at, tail_start)) {
      break;
    }
  }
  DirectoryExtent extent{little_endian(tail, at + 10, 2), little_endian(tail, at + 16, 4),
                         little_endian(tail, at + 12, 4)};
  bool overflows =
      extent.entries == 0xffff || extent.offset == 0xffffffff || extent.size == 0xffffffff;
  std::uint64_t end_record = tail_start + at;
  // Saturated fields without a zip64 locator are taken literally: an archive may really have
  // 65,535 entries.
  if (!overflows || end_record < kZip64LocatorSize) return extent;
  std::string locator = TRY(read_at(fd, end_record - kZip64LocatorSize, kZip64LocatorSize));
  if (little_endian(locator, 0, 4) != kZip64LocatorSignature) return extent;
  // The locator stores the zip64 end record's position at byte 8.
  std::string record = TRY(read_at(fd, little_endian(locator, 8, 8), kZip64EndRecordSize));
  if (little_endian(record, 0, 4) != kZip64EndRecordSignature) return unreadable_directory();
  return DirectoryExtent{little_endian(record, 32, 8), little_endian(record, 48, 8),
                         little_endian(record, 40, 8)};
}

// The local header offset of a directory record, from the zip64 extra field when the record's
// own field overflows.
Result<std::uint64_t> local_offset(std::string_view record, std::string_view extra) {
  std::uint64_t offset = little_endian(record, 42, 4);
  if (offset != 0xffffffff) return offset;
  // The zip64 field holds, in this order, those of the sizes and the offset that overflow.
  std::size_t skip = (little_endian(record, 24, 4) == 0xffffffff ? 8 : 0) +
                     (little_endian(record, 20, 4) == 0xffffffff ? 8 : 0);
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    std::uint64_t tag = little_endian(extra, at, 2);
    std::size_t length = static_cast<std::size_t>(little_endian(extra, at + 2, 2));
    // A field that claims more bytes than remain ends the search, which then reports an error.
    if (at + 4 + length > extra.size()) break;
    // With both sizes saturated skip is 16, so the field must hold at least 24 bytes and the
    // offset is read 20 bytes after its start.
    if (tag == kZip64ExtraTag && skip + 8 <= length) return little_endian(extra, at + 4 + skip, 8);
    at += 4 + length;
  }
  return unreadable_directory();
}

}  // namespace

Result<std::vector<ZipDirectoryName>> read_zip_directory_names(int fd) {
  struct stat info = TRY(base::sys::fstat(fd));
  auto file_size = static_cast<std::uint64_t>(info.st_size);
  DirectoryExtent extent = TRY(directory_extent(fd, file_size));
  // The offset is tested first so that the subtraction can't wrap. Limiting entries by the minimum
  // record size also bounds the reserve below: a 1000-byte directory can hold at most 21 records.
  if (extent.offset > file_size || extent.size > file_size - extent.offset ||
      extent.entries > extent.size / kDirectoryRecordSize) {
    return unreadable_directory();
  }
  std::string directory = TRY(read_at(fd, extent.offset, static_cast<std::size_t>(extent.size)));

  std::vector<ZipDirectoryName> names;
  names.reserve(static_cast<std::size_t>(extent.entries));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < extent.entries; ++i) {
    // Checked again for each record, since names, extras and comments may use up the bytes before
    // the claimed count is reached.
    if (at + kDirectoryRecordSize > directory.size() ||
        little_endian(directory, at, 4) != kDirectoryRecordSignature) {
      return unreadable_directory();
    }
    std::string_view record = std::string_view(directory).substr(at, kDirectoryRecordSize);
    auto name_length = static_cast<std::size_t>(little_endian(record, 28, 2));
    auto extra_length = static_cast<std::size_t>(little_endian(record, 30, 2));
    auto comment_length = static_cast<std::size_t>(little_endian(record, 32, 2));
    std::size_t end = at + kDirectoryRecordSize + name_length + extra_length + comment_length;
    if (end > directory.size()) return unreadable_directory();
    std::string_view name =
        std::string_view(directory).substr(at + kDirectoryRecordSize, name_length);
    std::string_view extra =
        std::string_view(directory).substr(at + kDirectoryRecordSize + name_length, extra_length);
    std::uint64_t offset = TRY(local_offset(record, extra));
    names.push_back({std::string(name), offset});
    at = end;
  }
  // Sorting puts equal offsets next to each other, so the duplicate check only compares
  // neighbours.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    return a.local_header_offset < b.local_header_offset;
  });

  // Two directory records over one local header would be one member to the zip reader and two
  // here, and every later name would be given to the wrong member.
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i].local_header_offset == names[i - 1].local_header_offset) {
      return Error::invalid("Zip members '" + base::lossy_utf8(names[i - 1].name) + "' and '" +
                            base::lossy_utf8(names[i].name) + "' share one local header");
    }
  }

  for (const ZipDirectoryName& member : names) {
    // Ensures a whole fixed header fits at the offset; the first test keeps the subtraction from
    // wrapping.
    if (member.local_header_offset > file_size ||
        file_size - member.local_header_offset < kLocalHeaderSize) {
      return unreadable_directory();
    }
    std::string header = TRY(read_at(fd, member.local_header_offset, kLocalHeaderSize));
    if (little_endian(header, 0, 4) != kLocalHeaderSignature) return unreadable_directory();
    // Uses the local header's own name length, so a name that is merely longer or shorter also
    // shows up as a mismatch.
    auto name_length = static_cast<std::size_t>(little_endian(header, 26, 2));
    std::string local_name =
        TRY(read_at(fd, member.local_header_offset + kLocalHeaderSize, name_length));
    // Compares raw bytes, so "a.txt" and "A.txt" disagree; the lossy conversion serves only the
    // message.
    if (local_name != member.name) {
      return Error::invalid(
          "Zip member names disagree between the local headers and the central "
          "directory: '" +
          base::lossy_utf8(local_name) + "' against '" + base::lossy_utf8(member.name) + "'");
    }
  }
  return names;
}

}  // namespace varmello::vfs
