/*
 * Ends the process with OpenSSL's own error report when a call fails, and supplies the one SHA-256
 * method that the hashing code shares.
 */
#include "crypto/openssl_internal.h"

#include <openssl/err.h>

#include <cstdio>
#include <cstdlib>

namespace varmello::crypto::internal {

void openssl_fatal(std::string_view what) {
  // The precision is passed along because a string_view need not end in a null character.
  std::fprintf(stderr, "fatal: OpenSSL failed in %.*s\n", static_cast<int>(what.size()),
               what.data());
  ERR_print_errors_fp(stderr);
  std::abort();
}

const EVP_MD* sha256_method() {
  // Fetched on the first call, with thread-safe initialisation, and never freed.
  static const EVP_MD* const method =
      openssl_check_pointer(EVP_MD_fetch(nullptr, "SHA256", nullptr), "EVP_MD_fetch(SHA256)");
  return method;
}

}  // namespace varmello::crypto::internal
