#pragma once
// For tests: freshly generated signing keys of every ID-token algorithm, their JWK form, and
// compact tokens signed with them.

#include <memory>
#include <string>
#include <string_view>

#include "auth/jwt.h"

namespace varmello::auth::testing {

class SigningKey {
 public:
  // alg: "RS256".."RS512", "PS256".."PS512" (RSA 2048), "ES256" (P-256), "ES384" (P-384),
  // "EdDSA" (Ed25519). Keys are generated once per algorithm and process.
  static const SigningKey& for_algorithm(std::string_view alg);
  // Another, independent key of the same kind.
  static SigningKey generate(std::string_view alg);

  SigningKey(SigningKey&&) noexcept;
  ~SigningKey();

  // The public key as a JWK with `kid` (none when empty) and without "alg".
  jwt::Jwk jwk(std::string kid) const;
  // header.payload.signature over the given JSON texts (base64url-encoded here); `alg` is the
  // signing algorithm, written into the header as given by `header_json`.
  std::string sign(std::string_view alg, std::string_view header_json,
                   std::string_view payload_json) const;

  struct Impl;

 private:
  explicit SigningKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace varmello::auth::testing
