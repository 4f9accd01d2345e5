/*
 * Checks one signature against one JWK with OpenSSL. The header's algorithm name selects a table
 * row, and the row's family selects a function that checks the key type, decodes the key members,
 * builds a public key from them and ends in digest_verify. A wrong key type or an absent member
 * gets a message of its own, while whatever OpenSSL rejects gets one general text per family.
 * OpenSSL objects sit in unique_ptrs so that early returns release them; the exceptions are the r
 * and s numbers of an ECDSA signature, which change owner on the way.
 */
#include "auth/jwt_signature_internal.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

#include "base/encoding.h"

namespace varmello::auth::jwt::detail {

namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct PkeyContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct MdContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct ParamBuildDeleter {
  void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamsDeleter {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct BignumDeleter {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumDeleter>;
struct OpensslFree {
  // For buffers that OpenSSL itself allocates, which must go back to its own allocator and not to
  // delete or free.
  void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};
struct EcdsaSigDeleter {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};

enum class Family { rsa_pkcs1, rsa_pss, ecdsa, eddsa };

struct Algorithm {
  std::string_view name;
  Family family;
  // Null for EdDSA, so it must not be called on that row; verify_eddsa passes a null digest
  // itself.
  const EVP_MD* (*digest)();
  std::size_t coordinate_width;  // ECDSA only
  const char* curve;             // ECDSA only
};

// Names match exactly, case included. The widths are the curve sizes in bytes: 256 / 8 = 32 and
// 384 / 8 = 48.
const Algorithm kAlgorithms[] = {
    {"RS256", Family::rsa_pkcs1, EVP_sha256, 0, nullptr},
    {"RS384", Family::rsa_pkcs1, EVP_sha384, 0, nullptr},
    {"RS512", Family::rsa_pkcs1, EVP_sha512, 0, nullptr},
    {"PS256", Family::rsa_pss, EVP_sha256, 0, nullptr},
    {"PS384", Family::rsa_pss, EVP_sha384, 0, nullptr},
    {"PS512", Family::rsa_pss, EVP_sha512, 0, nullptr},
    {"ES256", Family::ecdsa, EVP_sha256, 32, "P-256"},
    {"ES384", Family::ecdsa, EVP_sha384, 48, "P-384"},
    {"EdDSA", Family::eddsa, nullptr, 0, nullptr},
};

// Gives null when any step fails, and leaves `params` with the caller, who frees them.
Pkey key_from_params(const char* type, OSSL_PARAM* params) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> context(
      EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    return nullptr;
  }
  return Pkey(key);
}

Pkey rsa_key(const std::vector<std::uint8_t>& n, const std::vector<std::uint8_t>& e) {
  // Reads the bytes as an unsigned big-endian number: an exponent of 01 00 01 becomes 65537.
  Bignum modulus(BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr));
  Bignum exponent(BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr));
  std::unique_ptr<OSSL_PARAM_BLD, ParamBuildDeleter> build(OSSL_PARAM_BLD_new());
  if (!modulus || !exponent || !build ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
    return nullptr;
  }
  // The builder only refers to the numbers pushed into it until this call writes them out, so
  // `modulus` and `exponent` must still be alive here.
  std::unique_ptr<OSSL_PARAM, ParamsDeleter> params(OSSL_PARAM_BLD_to_param(build.get()));
  if (!params) return nullptr;
  return key_from_params("RSA", params.get());
}

Pkey ec_key(const char* curve, const std::vector<std::uint8_t>& point) {
  std::unique_ptr<OSSL_PARAM_BLD, ParamBuildDeleter> build(OSSL_PARAM_BLD_new());
  if (!build ||
      OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, ParamsDeleter> params(OSSL_PARAM_BLD_to_param(build.get()));
  if (!params) return nullptr;
  return key_from_params("EC", params.get());
}

// EVP_DigestVerify with `digest` (none for Ed25519); PSS padding when asked.
bool digest_verify(EVP_PKEY* key, const EVP_MD* digest, bool pss, std::string_view input,
                   const std::uint8_t* signature, std::size_t signature_size) {
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
  // Belongs to the digest context after the init call, so it must not be freed separately.
  EVP_PKEY_CTX* key_context = nullptr;
  if (!context || EVP_DigestVerifyInit(context.get(), &key_context, digest, nullptr, key) != 1) {
    return false;
  }
  if (pss) {
    // These settings have to come between init and verify. The salt must be as long as the digest,
    // 32 bytes for PS256, and the mask function uses the same digest; a signature made with other
    // choices fails.
    if (EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(key_context, RSA_PSS_SALTLEN_DIGEST) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(key_context, digest) != 1) {
      return false;
    }
  }
  // Done in one call because Ed25519 cannot take its input in pieces. OpenSSL may also return a
  // negative number on error, so only exactly 1 counts as verified.
  return EVP_DigestVerify(context.get(), signature, signature_size,
                          reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
}

base::Result<std::vector<std::uint8_t>> decode_member(const std::optional<std::string>& member,
                                                      std::string_view missing_message) {
  // Only an absent member gets the caller's message; one that is present but not base64url keeps
  // the decoder's error.
  if (!member) return base::Error::invalid(std::string(missing_message));
  return base::base64url_decode(*member);
}

base::Result<void> verify_rsa(const Algorithm& algorithm, const Jwk& key, std::string_view input,
                              const std::vector<std::uint8_t>& signature) {
  if (key.kty != "RSA") return base::Error::invalid("Key type mismatch for RSA algorithm");
  auto n = TRY(decode_member(key.n, "Missing RSA JWK modulus 'n'"));
  auto e = TRY(decode_member(key.e, "Missing RSA JWK exponent 'e'"));
  // One text serves an unusable key, a size out of bounds and a signature that does not match, so
  // the message does not tell them apart.
  auto refused = base::Error::invalid("Invalid RSA signature");
  Pkey public_key = rsa_key(n, e);
  if (!public_key) return refused;
  int bits = EVP_PKEY_get_bits(public_key.get());
  // Both bounds are allowed: moduli of 2048 and 8192 bits pass, one of 1024 is refused.
  if (bits < 2048 || bits > 8192) return refused;
  if (!digest_verify(public_key.get(), algorithm.digest(), algorithm.family == Family::rsa_pss,
                     input, signature.data(), signature.size())) {
    return refused;
  }
  return {};
}

base::Result<void> verify_ecdsa(const Algorithm& algorithm, const Jwk& key, std::string_view input,
                                const std::vector<std::uint8_t>& signature) {
  if (key.kty != "EC") return base::Error::invalid("Key type mismatch for ECDSA algorithm");
  auto x = TRY(decode_member(key.x, "Missing EC JWK 'x'"));
  auto y = TRY(decode_member(key.y, "Missing EC JWK 'y'"));
  const std::size_t width = algorithm.coordinate_width;
  // Restores leading zeros that a key set left out: a 31-byte P-256 coordinate gets one zero in
  // front. Without this, y would start at the wrong offset in the point below.
  auto padded_x = TRY(pad_be(std::move(x), width));
  auto padded_y = TRY(pad_be(std::move(y), width));
  auto refused = base::Error::invalid("Invalid ECDSA signature");
  // The byte 4 marks an uncompressed point, followed by x and y: 65 bytes in all for P-256 and 97
  // for P-384.
  std::vector<std::uint8_t> point{4};
  point.insert(point.end(), padded_x.begin(), padded_x.end());
  point.insert(point.end(), padded_y.begin(), padded_y.end());
  Pkey public_key = ec_key(algorithm.curve, point);
  // The exact length, 64 bytes for ES256 and 96 for ES384, keeps the two reads of `width` bytes
  // below inside the signature.
  if (!public_key || signature.size() != 2 * width) return refused;

  // OpenSSL verifies DER; the token carries r then s as fixed-width big-endian integers.
  std::unique_ptr<ECDSA_SIG, EcdsaSigDeleter> der_signature(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), static_cast<int>(width), nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + width, static_cast<int>(width), nullptr);
  // On success ECDSA_SIG_set0 takes over r and s, and freeing them here as well would free them
  // twice. On failure they are still ours; BN_free accepts null, so it does not matter which of
  // them was made.
  if (!der_signature || !r || !s || ECDSA_SIG_set0(der_signature.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return refused;
  }
  // Starting from null makes i2d_ECDSA_SIG allocate the buffer. The DER length varies with the
  // values of r and s, so the returned size is passed on instead of a fixed one.
  unsigned char* der = nullptr;
  int der_size = i2d_ECDSA_SIG(der_signature.get(), &der);
  if (der_size <= 0) return refused;
  std::unique_ptr<unsigned char, OpensslFree> der_owner(der);
  if (!digest_verify(public_key.get(), algorithm.digest(), false, input, der,
                     static_cast<std::size_t>(der_size))) {
    return refused;
  }
  return {};
}

base::Result<void> verify_eddsa(const Jwk& key, std::string_view input,
                                const std::vector<std::uint8_t>& signature) {
  // An absent `crv` compares unequal and is refused too, as is an Ed448 key.
  if (key.kty != "OKP" || key.crv != "Ed25519") {
    return base::Error::invalid("Unsupported EdDSA JWK curve/type");
  }
  auto x = TRY(decode_member(key.x, "Missing OKP JWK 'x'"));
  auto refused = base::Error::invalid("Invalid Ed25519 signature");
  // An Ed25519 public key is exactly 32 bytes; unlike an EC coordinate, a shorter one is not
  // padded.
  if (x.size() != 32) return refused;
  Pkey public_key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, x.data(), x.size()));
  if (!public_key) return refused;
  if (!digest_verify(public_key.get(), nullptr, false, input, signature.data(), signature.size())) {
    return refused;
  }
  return {};
}

}  // namespace

base::Result<void> verify_signature(std::string_view alg, const Jwk& key,
                                    std::string_view signed_input,
                                    const std::vector<std::uint8_t>& signature) {
  // The key's own "alg" plays no part here; only its type has to fit the family. A name outside
  // the table, such as "ES512" or "hs256", falls through to the error at the end.
  for (const auto& algorithm : kAlgorithms) {
    if (algorithm.name != alg) continue;
    switch (algorithm.family) {
      case Family::rsa_pkcs1:
      case Family::rsa_pss:
        return verify_rsa(algorithm, key, signed_input, signature);
      case Family::ecdsa:
        return verify_ecdsa(algorithm, key, signed_input, signature);
      case Family::eddsa:
        return verify_eddsa(key, signed_input, signature);
    }
  }
  return base::Error::invalid("Unsupported JWT signing algorithm: " + std::string(alg));
}

}  // namespace varmello::auth::jwt::detail
