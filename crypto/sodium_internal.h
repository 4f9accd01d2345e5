#pragma once
// libsodium set-up for the crypto files that call it directly.

namespace varmello::crypto {

// Runs sodium_init() once per process (it selects the CPU-specific implementations). Stops the
// program when libsodium cannot start, as random.cc does: nothing can run safely without it.
void ensure_sodium_ready();

}  // namespace varmello::crypto
