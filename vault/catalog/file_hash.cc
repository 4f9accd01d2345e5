#include "vault/catalog/file_hash.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <span>

#include "base/syscall.h"
#include "crypto/blake3.h"

namespace varmello::vault {
namespace {

constexpr std::size_t kReadBufferSize = 512 * 1024;

}  // namespace

base::Result<std::string> hash_file_blake3(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO without writer from waiting; O_NOCTTY keeps a terminal
  // device from becoming our controlling terminal. Neither changes how a regular file reads.
  const base::UniqueFd fd = TRY(base::sys::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  const struct stat status = TRY(base::sys::fstat(fd.get()));
  if (!S_ISREG(status.st_mode)) {
    return base::Error::invalid(path.string() + " is not a regular file");
  }
  // One buffer per hashing thread, reused from file to file.
  thread_local const std::unique_ptr<char[]> buffer =
      std::make_unique_for_overwrite<char[]>(kReadBufferSize);
  crypto::Blake3Hasher hasher;
  while (true) {
    const std::size_t count =
        TRY(base::sys::read(fd.get(), std::span(buffer.get(), kReadBufferSize)));
    if (count == 0) break;
    hasher.update(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(buffer.get()), count));
  }
  const crypto::Blake3Digest digest = hasher.finalize();
  return crypto::to_hex(digest);
}

}  // namespace varmello::vault
