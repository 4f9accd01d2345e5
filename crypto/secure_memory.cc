/*
 * Wipes secrets through libsodium's sodium_memzero, whose writes the compiler may not remove, and
 * starts the library once per process.
 */
#include "crypto/secure_memory.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

#include "crypto/sodium_internal.h"

namespace varmello::crypto {

void ensure_sodium_ready() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("fatal: libsodium could not be initialised\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

void secure_zero(std::span<uint8_t> bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void secure_zero(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

void SecretBuffer::truncate(std::size_t size) {
  // A larger size is ignored; this never grows the buffer.
  if (size >= bytes_.size()) return;
  // The tail is wiped first, because resize() drops the bytes without clearing them.
  secure_zero(std::span<uint8_t>(bytes_).subspan(size));
  bytes_.resize(size);
}

void SecretBuffer::wipe() {
  secure_zero(std::span<uint8_t>(bytes_));
  bytes_.clear();
}

}  // namespace varmello::crypto
