#pragma once
// Checking an OpenID Connect ID token before believing anything in it: the compact token is
// split and decoded, unsigned and shared-secret algorithms are refused, the candidate keys are
// picked from the provider's key set, the signature is verified (RS256-512, PS256-512,
// ES256/ES384 with raw r||s signatures, EdDSA over Ed25519) and the claims are checked
// (issuer, audience, authorised party, nonce, and expiry, not-before and issue time with 60 s of
// leeway: a token issued in the future, past the leeway, is refused).
// Pure: the caller passes the key set and the clock.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"

namespace varmello::auth::jwt {

// One public key of a JSON Web Key Set (RFC 7517 member names). Other members ("use", ...)
// are not read.
struct Jwk {
  std::string kty;
  std::optional<std::string> kid;
  std::optional<std::string> alg;
  std::optional<std::string> crv;
  std::optional<std::string> n;
  std::optional<std::string> e;
  std::optional<std::string> x;
  std::optional<std::string> y;
};
VARMELLO_RECORD(Jwk, JREQ(kty), JDEF(kid), JDEF(alg), JDEF(crv), JDEF(n), JDEF(e), JDEF(x),
                JDEF(y));

struct JwkSet {
  std::vector<Jwk> keys;
};
VARMELLO_RECORD(JwkSet, JREQ(keys));

struct JwtHeader {
  std::string alg;
  std::optional<std::string> kid;
};
VARMELLO_RECORD(JwtHeader, JREQ(alg), JDEF(kid));

// The "aud" claim: one text or a list of texts.
struct AudClaim {
  std::variant<std::string, std::vector<std::string>> value;

  bool contains(std::string_view client_id) const;
  // How many audiences the claim names (a text counts as one).
  std::size_t size() const;
};

struct IdTokenClaims {
  std::string iss;
  std::string sub;
  AudClaim aud;
  std::optional<std::string> azp;
  std::uint64_t exp = 0;
  std::optional<std::uint64_t> nbf;
  std::optional<std::uint64_t> iat;
  std::optional<std::string> nonce;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<bool> email_verified;
  std::optional<std::string> preferred_username;
  std::optional<std::string> picture;
};
VARMELLO_RECORD(IdTokenClaims, JREQ(iss), JREQ(sub), JREQ(aud), JDEF(azp), JREQ(exp), JDEF(nbf),
                JDEF(iat), JDEF(nonce), JDEF(name), JDEF(email), JDEF(email_verified),
                JDEF(preferred_username), JDEF(picture));

struct JwtVerificationError {
  enum class Kind {
    // The key set holds no key that could have signed the token: no key with its "kid", or,
    // for a token without "kid", no key at all. The caller may fetch the set again.
    key_not_found,
    // Every other failure.
    invalid,
  };
  Kind kind = Kind::invalid;
  std::string kid;  // for key_not_found: the header's "kid" ("" when it has none)
  base::Error error{base::ErrorKind::invalid_input, ""};

  static JwtVerificationError key_not_found(std::string kid);
  static JwtVerificationError invalid(base::Error error);
};

std::expected<IdTokenClaims, JwtVerificationError> verify_id_token(
    std::string_view id_token, const JwkSet& jwks, std::string_view expected_issuer,
    std::string_view client_id, const std::optional<std::string>& expected_nonce,
    std::uint64_t now);

// The issuer without surrounding white space and without every trailing "/".
std::string_view normalize_issuer(std::string_view issuer);

// `bytes` left-padded with zeros to `width` bytes; longer input fails with "EC JWK coordinate
// exceeds {width} bytes".
base::Result<std::vector<std::uint8_t>> pad_be(std::vector<std::uint8_t> bytes, std::size_t width);

}  // namespace varmello::auth::jwt

namespace varmello::base::json {
template <>
struct Codec<auth::jwt::AudClaim> {
  static void read(Reader& reader, auth::jwt::AudClaim& out);
  static void write(Writer& writer, const auth::jwt::AudClaim& value);
};
}  // namespace varmello::base::json
