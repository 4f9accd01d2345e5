/*
 * Computes HMAC-SHA256 with OpenSSL's EVP_MAC interface. The constructor keys a context, `update`
 * feeds it, and `finalize` writes the MAC and restarts the context under the same key. The
 * one-shot function is a single pass through that same class. The comparison at the end stands
 * apart and holds no state.
 */
#include "crypto/hmac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "crypto/openssl_internal.h"

namespace varmello::crypto {
namespace {

using internal::openssl_check;
using internal::openssl_check_pointer;

EVP_MAC* hmac_method() {
  // Fetched once, on first use, and shared by all contexts for the life of the process; the
  // static's initialization is thread-safe.
  static EVP_MAC* const method =
      openssl_check_pointer(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr), "EVP_MAC_fetch");
  return method;
}

EVP_MAC_CTX* new_keyed_context(ByteView key) {
  EVP_MAC_CTX* context = openssl_check_pointer(EVP_MAC_CTX_new(hmac_method()), "EVP_MAC_CTX_new");
  // OSSL_PARAM takes a non-const char pointer, hence the local array; the length 0 passed below
  // makes OpenSSL measure the string itself.
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end(),
  };
  // A null key pointer means "keep the previous key" to OpenSSL; the empty key is a real key.
  static const unsigned char kNoKeyBytes = 0;
  const unsigned char* key_bytes = key.empty() ? &kNoKeyBytes : key.data();
  // No smart pointer owns the context yet, so the failure path frees it by hand.
  if (EVP_MAC_init(context, key_bytes, key.size(), params) != 1) {
    EVP_MAC_CTX_free(context);
    internal::openssl_fatal("EVP_MAC_init(HMAC-SHA256)");
  }
  return context;
}

}  // namespace

void HmacSha256::ContextDeleter::operator()(evp_mac_ctx_st* context) const {
  EVP_MAC_CTX_free(context);
}

HmacSha256::HmacSha256(ByteView key) : context_(new_keyed_context(key)) {}

HmacSha256::~HmacSha256() = default;
// A moved-from object has no context left and can only be destroyed or assigned to.
HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;

HmacSha256& HmacSha256::update(ByteView bytes) {
  openssl_check(EVP_MAC_update(context_.get(), bytes.data(), bytes.size()),
                "EVP_MAC_update(HMAC-SHA256)");
  return *this;
}

HmacSha256Digest HmacSha256::finalize() {
  HmacSha256Digest digest;
  std::size_t length = 0;
  openssl_check(EVP_MAC_final(context_.get(), digest.data(), &length, digest.size()),
                "EVP_MAC_final(HMAC-SHA256)");
  reset();
  return digest;
}

void HmacSha256::reset() {
  // Without a key, OpenSSL restarts the MAC under the key it already holds.
  openssl_check(EVP_MAC_init(context_.get(), nullptr, 0, nullptr), "EVP_MAC_init(reset)");
}

HmacSha256Digest hmac_sha256(ByteView key, ByteView message) {
  // The temporary lives until the end of the full expression, so the reference returned by
  // `update` is still valid when `finalize` runs.
  return HmacSha256(key).update(message).finalize();
}

bool constant_time_equal(ByteView a, ByteView b) {
  // CRYPTO_memcmp takes one length for both buffers, so unequal sizes must be settled first.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace varmello::crypto
