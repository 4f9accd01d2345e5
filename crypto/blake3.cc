#include "crypto/blake3.h"

#include <blake3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>

#include "base/syscall.h"

namespace varmello::crypto {
namespace {

// Files are read in 1 MiB blocks. Measured on a 1 GiB file in the page cache (AVX-512, one
// hashing thread): reading and hashing in turn on one thread reaches only 0.87 of b3sum's
// memory-mapped speed, because copying out of the page cache costs a third of the hashing
// time. A reader thread filling the next blocks while this thread hashes hides that copy
// (1.3x b3sum). A memory map would avoid the copy too, but a file truncated while mapped kills
// the process with SIGBUS, and the files we hash are the user's, open in other programs.
constexpr std::size_t kFileBlockSize = std::size_t{1} << 20;
constexpr std::ptrdiff_t kReadAheadBlocks = 4;
// Below this size the reader thread costs more than it saves.
constexpr off_t kReadAheadMinimumSize = off_t{8} << 20;

// Reads `fd` to its end, hashing each block as it arrives.
base::Result<void> hash_sequentially(int fd, Blake3Hasher& hasher) {
  auto block = std::make_unique_for_overwrite<char[]>(kFileBlockSize);
  while (true) {
    const std::size_t count = TRY(base::sys::read(fd, {block.get(), kFileBlockSize}));
    if (count == 0) return base::ok();
    hasher.update(ByteView(reinterpret_cast<const uint8_t*>(block.get()), count));
  }
}

// Reads `fd` to its end on a reader thread, kReadAheadBlocks blocks ahead, while the calling
// thread hashes. The hashing itself stays on one thread.
base::Result<void> hash_with_read_ahead(int fd, Blake3Hasher& hasher) {
  struct Slot {
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kFileBlockSize);
    std::size_t count = 0;  // 0: end of file
    std::optional<base::Error> error;
  };
  std::array<Slot, kReadAheadBlocks> slots;
  std::counting_semaphore<kReadAheadBlocks> free_slots(kReadAheadBlocks);
  std::counting_semaphore<kReadAheadBlocks> filled_slots(0);

  // The reader stops after handing over the end of file or an error, and the hashing loop
  // below always consumes up to that slot, so neither side can wait for ever.
  const auto read_ahead = [&] {
    for (std::size_t index = 0;; index = (index + 1) % slots.size()) {
      free_slots.acquire();
      Slot& slot = slots[index];
      auto count = base::sys::read(fd, {slot.bytes.get(), kFileBlockSize});
      const bool last = !count || *count == 0;
      if (count) {
        slot.count = *count;
      } else {
        slot.error = std::move(count).error();
      }
      filled_slots.release();
      if (last) return;
    }
  };
  std::optional<std::jthread> reader;  // joined before the slots go
  try {
    reader.emplace(read_ahead);
  } catch (const std::system_error&) {
    return hash_sequentially(fd, hasher);  // no thread to spare: read and hash in turn
  }

  for (std::size_t index = 0;; index = (index + 1) % slots.size()) {
    filled_slots.acquire();
    Slot& slot = slots[index];
    if (slot.error) return std::move(*slot.error);
    if (slot.count == 0) return base::ok();
    hasher.update(ByteView(reinterpret_cast<const uint8_t*>(slot.bytes.get()), slot.count));
    free_slots.release();
  }
}

}  // namespace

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
  Blake3Hasher hasher;
  // The size only picks the strategy: both read to the end, however long the file has become.
  if (S_ISREG(status.st_mode) && status.st_size >= kReadAheadMinimumSize) {
    TRY(hash_with_read_ahead(fd.get(), hasher));
  } else {
    TRY(hash_sequentially(fd.get(), hasher));
  }
  return hasher.finalize();
}

}  // namespace varmello::crypto
