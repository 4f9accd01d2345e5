#include "crypto/blake3.h"

#include <blake3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/read_ahead.h"
#include "base/syscall.h"

namespace varmello::crypto {

static_assert(sizeof(blake3_hasher) <= sizeof(Blake3Hasher),
              "Blake3Hasher's state buffer is smaller than the C library's blake3_hasher");
static_assert(alignof(blake3_hasher) <= 8,
              "Blake3Hasher's state buffer is less aligned than the C library's blake3_hasher");
static_assert(BLAKE3_KEY_LEN == kBlake3KeySize && BLAKE3_OUT_LEN == kBlake3DigestSize);

namespace {

blake3_hasher* c_state(std::byte* state) { return reinterpret_cast<blake3_hasher*>(state); }
const blake3_hasher* c_state(const std::byte* state) {
  return reinterpret_cast<const blake3_hasher*>(state);
}

}  // namespace

Blake3Hasher::Blake3Hasher() { blake3_hasher_init(c_state(state_)); }

Blake3Hasher Blake3Hasher::keyed(const Blake3Key& key) {
  Blake3Hasher hasher{Uninitialized{}};
  blake3_hasher_init_keyed(c_state(hasher.state_), key.data());
  return hasher;
}

Blake3Hasher Blake3Hasher::derive_key(std::string_view context) {
  Blake3Hasher hasher{Uninitialized{}};
  // The raw form takes a length, so a context is never cut short at an embedded NUL.
  blake3_hasher_init_derive_key_raw(c_state(hasher.state_), context.data(), context.size());
  return hasher;
}

Blake3Hasher& Blake3Hasher::update(ByteView bytes) {
  blake3_hasher_update(c_state(state_), bytes.data(), bytes.size());
  return *this;
}

Blake3Digest Blake3Hasher::finalize() const {
  Blake3Digest digest;
  blake3_hasher_finalize(c_state(state_), digest.data(), digest.size());
  return digest;
}

void Blake3Hasher::finalize(std::span<uint8_t> out) const {
  blake3_hasher_finalize(c_state(state_), out.data(), out.size());
}

std::vector<uint8_t> Blake3Hasher::finalize_xof(std::size_t length) const {
  std::vector<uint8_t> out(length);
  finalize(out);
  return out;
}

void Blake3Hasher::reset() { blake3_hasher_reset(c_state(state_)); }

Blake3Digest blake3(ByteView bytes) { return Blake3Hasher().update(bytes).finalize(); }

Blake3Digest blake3_keyed(const Blake3Key& key, ByteView bytes) {
  return Blake3Hasher::keyed(key).update(bytes).finalize();
}

Blake3Digest blake3_derive_key(std::string_view context, ByteView key_material) {
  return Blake3Hasher::derive_key(context).update(key_material).finalize();
}

base::Result<Blake3Digest> blake3_file(const std::filesystem::path& path) {
  const base::UniqueFd fd = TRY(base::sys::open(path, O_RDONLY));
  const struct stat status = TRY(base::sys::fstat(fd.get()));
  if (S_ISDIR(status.st_mode)) {
    return base::Error::invalid(path.string() + " is a directory, not a file");
  }
  // Copying out of the page cache costs a third of the hashing time or more; the reader thread
  // ahead hides it, as long as its blocks stay in the cache (see base/read_ahead.cc): on a 1 GiB
  // file in the page cache that brings one hashing thread to b3sum's memory-mapped speed. A
  // memory map would avoid the copy too, but a file truncated while mapped kills the process
  // with SIGBUS, and the files we hash are the user's, open in other programs.
  Blake3Hasher hasher;
  const std::uint64_t size =
      S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  TRY(base::read_in_blocks(fd.get(), size, [&](std::string_view block) {
    hasher.update(ByteView(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
  }));
  return hasher.finalize();
}

}  // namespace varmello::crypto
