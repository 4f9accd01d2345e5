#pragma once
// BLAKE3 through the official C implementation (SIMD chosen at run time): one-shot hashing,
// keyed hashing, key derivation, extendable output and a streaming hasher. The C header stays
// inside blake3.cc; the hasher keeps the C state in an opaque buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/bytes.h"

namespace varmello::crypto {

inline constexpr std::size_t kBlake3KeySize = 32;
inline constexpr std::size_t kBlake3DigestSize = 32;

using Blake3Key = std::array<uint8_t, kBlake3KeySize>;
using Blake3Digest = std::array<uint8_t, kBlake3DigestSize>;

// The default 32-byte hash of `bytes`.
Blake3Digest blake3(ByteView bytes);
inline Blake3Digest blake3(std::string_view text) { return blake3(byte_view(text)); }

// The keyed hash (a MAC) of `bytes` under a 32-byte key.
Blake3Digest blake3_keyed(const Blake3Key& key, ByteView bytes);

// A 32-byte key derived from `key_material` for the given context. The context is a fixed,
// application-wide string (never secret, never per-user data); the material is the secret.
Blake3Digest blake3_derive_key(std::string_view context, ByteView key_material);

// Streaming hasher. Copyable: a copy continues from the same state. Finalising does not
// consume the state, so more input may follow a finalize().
class Blake3Hasher {
 public:
  // The default hash mode.
  Blake3Hasher();
  static Blake3Hasher keyed(const Blake3Key& key);
  static Blake3Hasher derive_key(std::string_view context);

  Blake3Hasher& update(ByteView bytes);
  Blake3Hasher& update(std::string_view text) { return update(byte_view(text)); }

  // The 32-byte digest of everything given so far.
  Blake3Digest finalize() const;
  // Extended output: fills `out` with the first out.size() bytes of the output stream. The
  // first 32 bytes equal finalize().
  void finalize(std::span<uint8_t> out) const;
  // Extended output of `length` bytes.
  std::vector<uint8_t> finalize_xof(std::size_t length) const;

  // Back to the state right after construction, keeping the mode and key.
  void reset();

 private:
  struct Uninitialized {};
  explicit Blake3Hasher(Uninitialized) {}

  // Room for the C library's blake3_hasher; blake3.cc checks the size and alignment.
  static constexpr std::size_t kStateSize = 1912;
  alignas(8) std::byte state_[kStateSize];
};

// The hash of a file's contents. Large files are read ahead on a helper thread while the
// calling thread hashes, so that copying out of the page cache costs no hashing time.
base::Result<Blake3Digest> blake3_file(const std::filesystem::path& path);

}  // namespace varmello::crypto
