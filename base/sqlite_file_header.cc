/*
 * Decodes the big-endian numbers of a database header from a single read at offset 0, with no call
 * into SQLite.
 */
#include "base/sqlite_file_header.h"

#include <fcntl.h>

#include <string_view>

#include "base/syscall.h"

namespace varmello::base {
namespace {

constexpr std::size_t kHeaderSize = 100;

std::uint32_t big_endian_at(std::string_view header, std::size_t at) {
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Without the cast a signed char above 0x7f would set the upper bits. The bytes 00 2E 7A 70
    // give 3046000.
    number = (number << 8) | static_cast<unsigned char>(header[at + i]);
  }
  return number;
}

}  // namespace

std::optional<std::uint32_t> sqlite_last_writer(const std::filesystem::path& file) {
  auto fd = sys::open(file, O_RDONLY | O_CLOEXEC);
  if (!fd) return std::nullopt;
  std::string header(kHeaderSize, '\0');
  auto read = sys::pread(fd->get(), header, 0);
  if (!read || *read < kHeaderSize) return std::nullopt;
  if (big_endian_at(header, 92) != big_endian_at(header, 24)) return std::nullopt;
  return big_endian_at(header, 96);
}

std::string sqlite_version_text(std::uint32_t number) {
  // 3040001 splits into 3, then 3040 % 1000 = 40, then 1.
  return std::to_string(number / 1000000) + "." + std::to_string(number / 1000 % 1000) + "." +
         std::to_string(number % 1000);
}

}  // namespace varmello::base
