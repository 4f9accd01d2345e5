#pragma once
// Helpers shared by the OpenSSL-backed hashes in this directory.

#include <openssl/evp.h>

#include <memory>
#include <string_view>

namespace varmello::crypto::internal {

// SHA-256 and HMAC-SHA256 over OpenSSL only fail when memory runs out or the library is broken
// (no default provider): conditions no caller can repair. They end the program with the
// OpenSSL error queue on stderr instead of handing every hash call an error to check.
[[noreturn]] void openssl_fatal(std::string_view what);

inline void openssl_check(int status, std::string_view what) {
  if (status != 1) openssl_fatal(what);
}

template <class T>
T* openssl_check_pointer(T* pointer, std::string_view what) {
  if (pointer == nullptr) openssl_fatal(what);
  return pointer;
}

// The SHA-256 implementation, fetched once: an explicit fetch spares every hash the implicit
// provider look-up that EVP_sha256() costs in OpenSSL 3.
const EVP_MD* sha256_method();

}  // namespace varmello::crypto::internal
