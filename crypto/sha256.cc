/*
 * Wraps OpenSSL's digest calls, one-shot or through a context that stays initialised between
 * calls. Any OpenSSL failure ends the process, so callers get a digest and no status.
 */
#include "crypto/sha256.h"

#include <openssl/evp.h>

#include "crypto/openssl_internal.h"

namespace varmello::crypto {

using internal::openssl_check;
using internal::openssl_check_pointer;
using internal::sha256_method;

Sha256Digest sha256(ByteView bytes) {
  Sha256Digest digest;
  unsigned int length = 0;
  openssl_check(
      EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256_method(), nullptr),
      "EVP_Digest(SHA256)");
  return digest;
}

// Defined here because the header only forward-declares the context type.
void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(openssl_check_pointer(EVP_MD_CTX_new(), "EVP_MD_CTX_new")) { reset(); }

Sha256::~Sha256() = default;
// The source is left with a null context: destroy it or assign to it, but do not hash with it.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(ByteView bytes) {
  openssl_check(EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()),
                "EVP_DigestUpdate(SHA256)");
  return *this;
}

Sha256Digest Sha256::finalize() {
  Sha256Digest digest;
  unsigned int length = 0;
  openssl_check(EVP_DigestFinal_ex(context_.get(), digest.data(), &length),
                "EVP_DigestFinal_ex(SHA256)");
  // A finished context takes no more input until it is initialised again.
  reset();
  return digest;
}

void Sha256::reset() {
  openssl_check(EVP_DigestInit_ex2(context_.get(), sha256_method(), nullptr),
                "EVP_DigestInit_ex2(SHA256)");
}

}  // namespace varmello::crypto
