/*
 * Turns a compact token into claims or a single error, in a fixed order: split, header, algorithm,
 * signature decoding, key choice, signature check, and only then the payload. The payload is not
 * even decoded until a candidate key has verified the text it came in, so an error about a claim
 * means the signature held. The cryptography is left to detail::verify_signature, which calls back
 * into pad_be for EC keys. The codec at the end lets the claims reader take "aud" in either of its
 * two shapes.
 */
#include "auth/jwt.h"

#include "auth/jwt_signature_internal.h"
#include "base/encoding.h"
#include "base/json_value_nlohmann.h"
#include "base/saturating.h"
#include "base/text.h"

namespace varmello::auth::jwt {

namespace {

constexpr std::uint64_t kLeewaySeconds = 60;

std::expected<IdTokenClaims, JwtVerificationError> invalid(std::string message) {
  return std::unexpected(JwtVerificationError::invalid(base::Error::invalid(std::move(message))));
}

std::expected<IdTokenClaims, JwtVerificationError> invalid(std::string message, base::Error cause) {
  return std::unexpected(JwtVerificationError::invalid(
      base::Error::invalid(std::move(message)).with_cause(std::move(cause))));
}

base::Error read_failure_error(const base::json::ReadFailure& failure) {
  return base::Error::invalid(failure.message());
}

bool is_disallowed_algorithm(std::string_view alg) {
  // "none" is refused in any mix of case, but the HS prefix only in capitals: "hs256" passes here
  // and fails later, when verify_signature finds no such algorithm.
  return base::ascii_lowercase(alg) == "none" || alg.starts_with("HS");
}

}  // namespace

bool AudClaim::contains(std::string_view client_id) const {
  if (const auto* single = std::get_if<std::string>(&value)) return *single == client_id;
  for (const auto& entry : std::get<std::vector<std::string>>(value)) {
    if (entry == client_id) return true;
  }
  return false;
}

std::size_t AudClaim::size() const {
  if (std::holds_alternative<std::string>(value)) return 1;
  return std::get<std::vector<std::string>>(value).size();
}

JwtVerificationError JwtVerificationError::key_not_found(std::string kid) {
  JwtVerificationError error;
  error.kind = Kind::key_not_found;
  // The message must be built before `kid` is moved from on the next line.
  error.error = base::Error::not_found("No JWK carries the key id '" + kid + "'");
  error.kid = std::move(kid);
  return error;
}

JwtVerificationError JwtVerificationError::invalid(base::Error error) {
  JwtVerificationError out;
  out.kind = Kind::invalid;
  out.error = std::move(error);
  return out;
}

std::string_view normalize_issuer(std::string_view issuer) {
  issuer = base::trim_white_space(issuer);
  while (!issuer.empty() && issuer.back() == '/') issuer.remove_suffix(1);
  return issuer;
}

base::Result<std::vector<std::uint8_t>> pad_be(std::vector<std::uint8_t> bytes, std::size_t width) {
  if (bytes.size() > width) {
    return base::Error::invalid("EC JWK coordinate exceeds " + std::to_string(width) + " bytes");
  }
  // The size check above keeps this subtraction from wrapping. Two bytes at width 4 get two zeros
  // in front: {1, 2} becomes {0, 0, 1, 2}.
  std::vector<std::uint8_t> padded(width - bytes.size(), 0);
  padded.insert(padded.end(), bytes.begin(), bytes.end());
  return padded;
}

std::expected<IdTokenClaims, JwtVerificationError> verify_id_token(
    std::string_view id_token, const JwkSet& jwks, std::string_view expected_issuer,
    std::string_view client_id, const std::optional<std::string>& expected_nonce,
    std::uint64_t now) {
  auto first_dot = id_token.find('.');
  if (first_dot == std::string_view::npos) return invalid("Invalid JWT: missing payload segment");
  auto second_dot = id_token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) {
    return invalid("Invalid JWT: missing signature segment");
  }
  if (id_token.find('.', second_dot + 1) != std::string_view::npos) {
    return invalid("Invalid JWT: extra segments");
  }
  std::string_view header_segment = id_token.substr(0, first_dot);
  std::string_view payload_segment = id_token.substr(first_dot + 1, second_dot - first_dot - 1);
  std::string_view signature_segment = id_token.substr(second_dot + 1);

  auto header_bytes = base::base64url_decode(header_segment);
  if (!header_bytes) return invalid("Invalid JWT header base64url", header_bytes.error());
  auto header = base::json::read_json<JwtHeader>(
      std::string_view(reinterpret_cast<const char*>(header_bytes->data()), header_bytes->size()));
  if (!header) return invalid("Invalid JWT header JSON", read_failure_error(header.error()));

  // Comes before the key lookup, so a disallowed algorithm is reported as such even when the "kid"
  // is unknown.
  if (is_disallowed_algorithm(header->alg)) {
    return invalid("Disallowed JWT algorithm '" + header->alg + "'");
  }

  // Decoded before keys are picked: a malformed signature then ends as `invalid`, not as
  // key_not_found, which would invite the caller to fetch the key set again.
  auto signature = base::base64url_decode(signature_segment);
  if (!signature) return invalid("Invalid JWT signature base64url", signature.error());

  // The signature covers the encoded text as received, so it is cut from the token and not encoded
  // anew: for "h.p.s" it is "h.p".
  std::string_view signed_input = id_token.substr(0, second_dot);

  // Points into jwks.keys, which must stay unchanged while the candidates are tried.
  std::vector<const Jwk*> candidates;
  if (header->kid) {
    for (const auto& key : jwks.keys) {
      // Several keys may share one "kid", and all of them become candidates. The key's own "alg"
      // is not compared here, so an RSA key marked RS256 can still check a PS256 token.
      if (key.kid == header->kid) candidates.push_back(&key);
    }
    if (candidates.empty()) {
      return std::unexpected(JwtVerificationError::key_not_found(*header->kid));
    }
  } else {
    if (jwks.keys.empty()) return std::unexpected(JwtVerificationError::key_not_found(""));
    for (const auto& key : jwks.keys) {
      // Without a "kid", a key marked for another algorithm is passed over. If that leaves no
      // candidate, the outcome is "No matching JWK verified ID token signature", not
      // key_not_found.
      if (!key.alg || *key.alg == header->alg) candidates.push_back(&key);
    }
  }

  std::optional<base::Error> last_failure;
  bool verified = false;
  for (const Jwk* key : candidates) {
    auto checked = detail::verify_signature(header->alg, *key, signed_input, *signature);
    if (checked) {
      verified = true;
      break;
    }
    // Each failure replaces the one before, so the caller sees the message of the last candidate
    // and the order of the key set matters.
    last_failure = std::move(checked).error();
  }
  if (!verified) {
    if (last_failure) return std::unexpected(JwtVerificationError::invalid(*last_failure));
    return invalid("No matching JWK verified ID token signature");
  }

  auto payload = base::base64url_decode(payload_segment);
  if (!payload) return invalid("Invalid JWT payload base64url", payload.error());
  auto claims = base::json::read_json<IdTokenClaims>(
      std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  if (!claims) return invalid("Invalid ID token claims JSON", read_failure_error(claims.error()));

  if (normalize_issuer(claims->iss) != normalize_issuer(expected_issuer)) {
    return invalid("ID token issuer mismatch: got '" + claims->iss + "', expected '" +
                   std::string(expected_issuer) + "'");
  }
  if (!claims->aud.contains(client_id)) {
    return invalid("ID token audience does not include client_id '" + std::string(client_id) + "'");
  }
  // The list's length counts, not its distinct entries: naming the same client twice still
  // requires `azp`. An absent `azp` compares unequal to any client id and is refused.
  if (std::holds_alternative<std::vector<std::string>>(claims->aud.value) &&
      claims->aud.size() >= 2 && claims->azp != client_id) {
    return invalid("ID token has multiple audiences and azp does not match '" +
                   std::string(client_id) + "'");
  }
  // When the caller expects no nonce, whatever the token carries is accepted; when it does, an
  // absent nonce is a mismatch.
  if (expected_nonce && claims->nonce != expected_nonce) {
    return invalid("ID token nonce mismatch");
  }
  // An `exp` of 1000 still passes at 1060 and fails at 1061. A plain sum would wrap for an `exp`
  // near the 64-bit limit and make that token look expired.
  if (base::saturating_add(claims->exp, kLeewaySeconds) < now)
    return invalid("ID token is expired");
  // Here the leeway goes on the clock's side: at 1000, an `nbf` of 1060 passes and 1061 does not.
  if (claims->nbf && *claims->nbf > base::saturating_add(now, kLeewaySeconds)) {
    return invalid("ID token is not active yet (nbf)");
  }
  // A token issued after now (past the clocks' leeway) was made ahead of time, or by a clock
  // that is wrong: it proves no sign-in that has happened.
  if (claims->iat && *claims->iat > base::saturating_add(now, kLeewaySeconds)) {
    return invalid("ID token is issued in the future (iat)");
  }
  return std::move(*claims);
}

}  // namespace varmello::auth::jwt

namespace varmello::base::json {

void Codec<auth::jwt::AudClaim>::read(Reader& reader, auth::jwt::AudClaim& out) {
  nlohmann::json tree = read_free_tree(reader);
  if (tree.is_string()) {
    out.value = tree.get<std::string>();
    return;
  }
  if (tree.is_array()) {
    std::vector<std::string> entries;
    // Entries gather in a local list, so `out` stays untouched when one of them is not a string.
    // An empty array is accepted as an empty list, which contains no client.
    bool all_strings = true;
    for (const auto& entry : tree) {
      if (!entry.is_string()) {
        all_strings = false;
        break;
      }
      entries.push_back(entry.get<std::string>());
    }
    if (all_strings) {
      out.value = std::move(entries);
      return;
    }
  }
  reader.fail(FailureKind::data, "data did not match any variant of untagged enum AudClaim",
              Reader::At::consumed);
}

void Codec<auth::jwt::AudClaim>::write(Writer& writer, const auth::jwt::AudClaim& value) {
  if (const auto* single = std::get_if<std::string>(&value.value)) {
    writer.string(*single);
    return;
  }
  // A list of one is written as an array again, not as a bare text, so the claim keeps the shape
  // it was read in.
  writer.begin_array();
  for (const auto& entry : std::get<std::vector<std::string>>(value.value)) writer.string(entry);
  writer.end_array();
}

}  // namespace varmello::base::json
