/*
 * Feeds a file through one hasher block by block, reusing a single buffer, and turns the digest
 * into hex.
 */
#include "crypto/file_digest.h"

#include <cstdio>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/sha256.h"

namespace varmello::crypto {

base::Result<std::string> sha256_of_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return base::Error::io("Cannot read " + path.string());
  Sha256 hasher;
  std::string buffer(1 << 20, '\0');
  std::size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    hasher.update(std::string_view(buffer.data(), read));
  }
  // fread returns 0 both at the end of the file and on an error, so the stream's error flag
  // decides, and it must be read before fclose.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return base::Error::io("Cannot read " + path.string());
  return to_hex(hasher.finalize());
}

}  // namespace varmello::crypto
