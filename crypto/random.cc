#include "crypto/random.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varmello::crypto {
namespace {

// sodium_init() once per process; a function-local static makes the first call thread-safe.
// It fails only when the system has no usable randomness source: handing out predictable
// bytes instead would be far worse than stopping.
void ensure_sodium() {
  static const bool initialised = [] {
    if (sodium_init() < 0) {
      std::fputs("fatal: libsodium could not be initialised (no randomness source)\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)initialised;
}

}  // namespace

void random_bytes(std::span<uint8_t> out) {
  ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

uint64_t random_u64() {
  const auto bytes = random_array<sizeof(uint64_t)>();
  uint64_t value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

}  // namespace varmello::crypto
