/*
 * Makes OpenSSL keys and turns them into JWKs and compact signed tokens. The algorithm name is
 * reduced to a key kind, and that kind, stored beside the key, later decides how the public half
 * is exported and how a signature is laid out. Shared keys sit in a process-wide map behind a
 * mutex, while generate() bypasses the map and makes a new key per call.
 */
#include "auth/test_signing_keys.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/encoding.h"

namespace varmello::auth::testing {

// Owns the key. EVP_PKEY_free accepts null, so an Impl whose key generation failed can still be
// destroyed.
struct SigningKey::Impl {
  EVP_PKEY* key = nullptr;
  std::string kind;  // "RSA", "P-256", "P-384", "Ed25519"
  ~Impl() { EVP_PKEY_free(key); }
};

namespace {

std::string kind_of(std::string_view alg) {
  if (alg.starts_with("RS") || alg.starts_with("PS")) return "RSA";
  if (alg == "ES256") return "P-256";
  if (alg == "ES384") return "P-384";
  if (alg == "EdDSA") return "Ed25519";
  throw std::invalid_argument("no test key for " + std::string(alg));
}

// With width 0 the number takes its shortest form: 65537 becomes the bytes 01 00 01, encoded as
// "AQAB". Otherwise it is padded with leading zeros to `width` bytes. OpenSSL allocates the number
// here, so it has to be freed.
std::string bignum_param(EVP_PKEY* key, const char* name, std::size_t width = 0) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) throw std::runtime_error("no parameter");
  std::vector<std::uint8_t> bytes(width ? width : static_cast<std::size_t>(BN_num_bytes(number)));
  if (width) {
    BN_bn2binpad(number, bytes.data(), static_cast<int>(width));
  } else {
    BN_bn2bin(number, bytes.data());
  }
  BN_free(number);
  return base::base64url_encode(bytes);
}

const EVP_MD* digest_of(std::string_view alg) {
  if (alg.ends_with("256")) return EVP_sha256();
  if (alg.ends_with("384")) return EVP_sha384();
  if (alg.ends_with("512")) return EVP_sha512();
  return nullptr;
}

}  // namespace

SigningKey::SigningKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SigningKey::SigningKey(SigningKey&&) noexcept = default;
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
SigningKey::~SigningKey() = default;

SigningKey SigningKey::generate(std::string_view alg) {
  auto impl = std::make_unique<Impl>();
  impl->kind = kind_of(alg);
  if (impl->kind == "RSA") {
    // The bit count is a variadic argument that OpenSSL reads as size_t, so a plain int literal
    // would not do.
    impl->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  } else if (impl->kind == "Ed25519") {
    impl->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  } else {
    impl->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", impl->kind.c_str());
  }
  if (!impl->key) throw std::runtime_error("key generation failed");
  return SigningKey(std::move(impl));
}

const SigningKey& SigningKey::for_algorithm(std::string_view alg) {
  static std::mutex mutex;
  static std::map<std::string, SigningKey> keys;
  std::lock_guard lock(mutex);
  // Keyed by kind, not by algorithm: "RS256" and "PS512" both map to "RSA" and get the same key.
  std::string kind = kind_of(alg);
  auto found = keys.find(kind);
  // Generated under the lock, so two threads cannot make rival keys of one kind. Map nodes do not
  // move and nothing is erased, so returned references stay valid.
  if (found == keys.end()) found = keys.emplace(kind, generate(alg)).first;
  return found->second;
}

jwt::Jwk SigningKey::jwk(std::string kid) const {
  jwt::Jwk out;
  if (!kid.empty()) out.kid = std::move(kid);
  EVP_PKEY* key = impl_->key;
  if (impl_->kind == "RSA") {
    out.kty = "RSA";
    out.n = bignum_param(key, OSSL_PKEY_PARAM_RSA_N);
    out.e = bignum_param(key, OSSL_PKEY_PARAM_RSA_E);
  } else if (impl_->kind == "Ed25519") {
    out.kty = "OKP";
    out.crv = "Ed25519";
    std::vector<std::uint8_t> raw(32);
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key, raw.data(), &size);
    out.x = base::base64url_encode(raw);
  } else {
    out.kty = "EC";
    out.crv = impl_->kind;
    // A JWK coordinate has the full width of the curve's field. Unpadded, a P-256 coordinate with
    // a leading zero byte would come out as 31 bytes instead of 32.
    std::size_t width = impl_->kind == "P-256" ? 32 : 48;
    out.x = bignum_param(key, OSSL_PKEY_PARAM_EC_PUB_X, width);
    out.y = bignum_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, width);
  }
  return out;
}

std::string SigningKey::sign(std::string_view alg, std::string_view header_json,
                             std::string_view payload_json) const {
  // The signature covers the encoded text, and `alg` is not compared with what the header says.
  std::string input =
      base::base64url_encode(header_json) + "." + base::base64url_encode(payload_json);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_PKEY_CTX* key_context = nullptr;
  // Ed25519 does its own hashing, and OpenSSL expects a null digest for it.
  const EVP_MD* digest = impl_->kind == "Ed25519" ? nullptr : digest_of(alg);
  if (EVP_DigestSignInit(context, &key_context, digest, nullptr, impl_->key) != 1) {
    throw std::runtime_error("sign init failed");
  }
  if (alg.starts_with("PS")) {
    EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING);
    // The salt is as long as the digest, as JWS requires for PS algorithms: 32 bytes for PS256.
    EVP_PKEY_CTX_set_rsa_pss_saltlen(key_context, RSA_PSS_SALTLEN_DIGEST);
    EVP_PKEY_CTX_set_rsa_mgf1_md(key_context, digest);
  }
  std::size_t size = 0;
  auto* data = reinterpret_cast<const unsigned char*>(input.data());
  // The call without a buffer yields the maximum size. A DER-encoded ECDSA signature can turn out
  // shorter, hence the resize after signing.
  EVP_DigestSign(context, nullptr, &size, data, input.size());
  std::vector<std::uint8_t> signature(size);
  if (EVP_DigestSign(context, signature.data(), &size, data, input.size()) != 1) {
    throw std::runtime_error("sign failed");
  }
  signature.resize(size);
  EVP_MD_CTX_free(context);
  // OpenSSL returns ECDSA signatures as DER, but JWS wants r and s side by side at fixed width: 64
  // bytes for P-256, 96 for P-384.
  if (impl_->kind == "P-256" || impl_->kind == "P-384") {
    std::size_t width = impl_->kind == "P-256" ? 32 : 48;
    // d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate one.
    const unsigned char* der = signature.data();
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(signature.size()));
    std::vector<std::uint8_t> raw(2 * width);
    BN_bn2binpad(ECDSA_SIG_get0_r(parsed), raw.data(), static_cast<int>(width));
    BN_bn2binpad(ECDSA_SIG_get0_s(parsed), raw.data() + width, static_cast<int>(width));
    ECDSA_SIG_free(parsed);
    signature = std::move(raw);
  }
  return input + "." + base::base64url_encode(signature);
}

}  // namespace varmello::auth::testing
