// The committed frames of a write-ahead log written onto a database file (see
// catalog_log_replay_internal.h). The log is a 32-byte header (magic, format, page size,
// checkpoint sequence, two salts, a checksum of the first 24 bytes) and frames of a 24-byte
// header (page number, the database size in pages for a commit frame and 0 otherwise, the two
// salts, a running checksum over every frame so far) followed by the page.

#include "vault/catalog_log_replay_internal.h"

#include <fcntl.h>

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/syscall.h"

namespace varmello::vault::catalog_log {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMagicLittleEndian = 0x377f0682;
constexpr std::uint32_t kMagicBigEndian = 0x377f0683;
constexpr std::uint32_t kFormatVersion = 3007000;
constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kFrameHeaderSize = 24;

std::uint32_t big_endian_u32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

// The log's running checksum, continued over `bytes` (a multiple of 8 bytes), its words read in
// the byte order the magic number names.
struct Checksum {
  bool big_endian = true;
  std::uint32_t first = 0;
  std::uint32_t second = 0;

  std::uint32_t word(std::string_view bytes, std::size_t offset) const {
    if (big_endian) return big_endian_u32(bytes, offset);
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) {
      value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
  }
  void add(std::string_view bytes) {
    for (std::size_t offset = 0; offset + 8 <= bytes.size(); offset += 8) {
      first += word(bytes, offset) + second;
      second += word(bytes, offset + 4) + first;
    }
  }
  bool matches(std::string_view bytes, std::size_t offset) const {
    return big_endian_u32(bytes, offset) == first && big_endian_u32(bytes, offset + 4) == second;
  }
};

bool read_exactly(int fd, std::string& buffer, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto read = base::sys::pread(fd, std::span<char>(buffer).subspan(done), offset + done);
    if (!read || *read == 0) return false;
    done += *read;
  }
  return true;
}

}  // namespace

base::Result<std::optional<LogReplay>> replay_committed_frames(const fs::path& log,
                                                               const fs::path& database) {
  auto log_fd = base::sys::open(log, O_RDONLY | O_CLOEXEC);
  if (!log_fd) return std::optional<LogReplay>();
  std::string header(kLogHeaderSize, '\0');
  if (!read_exactly(log_fd->get(), header, 0)) return std::optional<LogReplay>();
  const std::uint32_t magic = big_endian_u32(header, 0);
  std::uint32_t page_size = big_endian_u32(header, 8);
  if (page_size == 1) page_size = 65536;
  if ((magic != kMagicLittleEndian && magic != kMagicBigEndian) ||
      big_endian_u32(header, 4) != kFormatVersion || page_size < 512 || page_size > 65536 ||
      (page_size & (page_size - 1)) != 0) {
    return std::optional<LogReplay>();
  }
  Checksum checksum{.big_endian = magic == kMagicBigEndian};
  checksum.add(std::string_view(header).substr(0, 24));
  if (!checksum.matches(header, 24)) return std::optional<LogReplay>();

  // The frame of each page's latest version: those of the frames since the last commit are
  // pending until a commit frame takes them in.
  std::map<std::uint32_t, std::uint64_t> committed;
  std::map<std::uint32_t, std::uint64_t> pending;
  std::uint32_t database_pages = 0;
  std::string frame(kFrameHeaderSize + page_size, '\0');
  for (std::uint64_t offset = kLogHeaderSize;; offset += frame.size()) {
    if (!read_exactly(log_fd->get(), frame, offset)) break;
    const std::uint32_t page = big_endian_u32(frame, 0);
    if (page == 0 || frame.compare(8, 8, header, 16, 8) != 0) break;
    Checksum next = checksum;
    next.add(std::string_view(frame).substr(0, 8));
    next.add(std::string_view(frame).substr(kFrameHeaderSize));
    if (!next.matches(frame, 16)) break;
    checksum = next;
    pending[page] = offset + kFrameHeaderSize;
    if (const std::uint32_t size = big_endian_u32(frame, 4); size != 0) {
      for (const auto& [number, at] : pending) committed[number] = at;
      pending.clear();
      database_pages = size;
    }
  }
  if (database_pages == 0) return std::optional<LogReplay>();

  auto database_fd = TRY(base::sys::open(database, O_RDWR | O_CLOEXEC));
  LogReplay replay{.page_size = page_size, .database_pages = database_pages};
  std::string page_bytes(page_size, '\0');
  for (const auto& [number, at] : committed) {
    if (number > database_pages) continue;  // cut off by a later commit
    if (!read_exactly(log_fd->get(), page_bytes, at)) continue;
    TRY(base::sys::pwrite_all(database_fd.get(), page_bytes,
                              static_cast<std::uint64_t>(number - 1) * page_size));
    ++replay.pages_written;
    replay.first_page = replay.first_page || number == 1;
  }
  TRY(base::sys::ftruncate(database_fd.get(), std::uint64_t{database_pages} * page_size));
  return std::optional<LogReplay>(replay);
}

}  // namespace varmello::vault::catalog_log
