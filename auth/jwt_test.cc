/*
 * Signs tokens with test keys and checks what verify_id_token makes of them, at a fixed time so
 * that the results do not depend on the clock. token() and key_for() supply the matching halves, a
 * signed token and its public key, and run() folds the result into one text, so that the tables
 * can list the expected message for each case. Since the verifier stops at the first failure, many
 * expected texts also pin the order of its checks. The last tests cover the issuer and padding
 * helpers and the reading of key sets.
 */
#include "auth/jwt.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "auth/test_signing_keys.h"
#include "base/encoding.h"

namespace varmello::auth::jwt {
namespace {

using testing::SigningKey;

// The time edges in the tables are offsets from this value.
constexpr std::uint64_t kNow = 1'800'000'000;
const std::string kIssuer = "https://id.example.com";
const std::string kClient = "client-1";

// Claims that pass as they stand. They expire 600 s after kNow and carry no `nbf`, `iat` or `azp`,
// so a case that needs one adds it.
nlohmann::json default_claims() {
  return {{"iss", kIssuer},        {"sub", "user-1"}, {"aud", kClient},
          {"exp", kNow + 600},     {"nonce", "n-1"},  {"email", "ada@example.com"},
          {"email_verified", true}};
}

std::string header_json(std::string_view alg, std::optional<std::string> kid) {
  nlohmann::json header = {{"alg", alg}, {"typ", "JWT"}};
  // With nullopt the member is left out altogether, which sends the verifier down its path for
  // tokens without a "kid"; an empty text would still count as one.
  if (kid) header["kid"] = *kid;
  return header.dump();
}

std::string token(std::string_view alg, std::optional<std::string> kid,
                  const nlohmann::json& claims = default_claims()) {
  // key_for() asks for the same algorithm's key, and the two must agree for a token to verify.
  return SigningKey::for_algorithm(alg).sign(alg, header_json(alg, kid), claims.dump());
}

JwkSet set_of(std::vector<Jwk> keys) { return JwkSet{std::move(keys)}; }

Jwk key_for(std::string_view alg, std::string kid) {
  return SigningKey::for_algorithm(alg).jwk(std::move(kid));
}

struct Outcome {
  // Empty: the token verifies. Otherwise the failure's message (key_not_found: "kid:<kid>").
  std::string failure;
};

// The defaults fit default_claims(), so a case passes only what it changes. The "kid:" prefix
// keeps key_not_found apart from the messages of the other kind.
Outcome run(std::string_view id_token, const JwkSet& set,
            std::optional<std::string> nonce = std::string("n-1"), std::uint64_t now = kNow,
            std::string_view client = kClient, std::string_view issuer = kIssuer) {
  auto result = verify_id_token(id_token, set, issuer, client, nonce, now);
  if (result) return {};
  if (result.error().kind == JwtVerificationError::Kind::key_not_found) {
    return {"kid:" + result.error().kid};
  }
  return {result.error().error.message()};
}

TEST(VerifyIdToken, EveryAlgorithmVerifiesAndRefusesATamperedToken) {
  // Each algorithm is paired with its family's general refusal, which both altered tokens below
  // must produce.
  const std::pair<std::string, std::string> algorithms[] = {
      {"RS256", "Invalid RSA signature"},     {"RS384", "Invalid RSA signature"},
      {"RS512", "Invalid RSA signature"},     {"PS256", "Invalid RSA signature"},
      {"PS384", "Invalid RSA signature"},     {"PS512", "Invalid RSA signature"},
      {"ES256", "Invalid ECDSA signature"},   {"ES384", "Invalid ECDSA signature"},
      {"EdDSA", "Invalid Ed25519 signature"},
  };
  for (const auto& [alg, bad_signature] : algorithms) {
    SCOPED_TRACE(alg);
    JwkSet set = set_of({key_for(alg, "k1")});
    std::string good = token(alg, "k1");
    // Called directly and not through run(), which would drop the claims that are checked next.
    auto claims = verify_id_token(good, set, kIssuer, kClient, std::string("n-1"), kNow);
    ASSERT_TRUE(claims) << claims.error().error;
    EXPECT_EQ(claims->sub, "user-1");
    EXPECT_EQ(claims->email, "ada@example.com");
    EXPECT_EQ(claims->email_verified, true);

    // Same header and signature over other claims.
    auto forged_claims = default_claims();
    forged_claims["sub"] = "mallory";
    std::string other = token(alg, "k1", forged_claims);
    // Takes the middle segment of `other`, between its first and last dot. In "h.pp.s" the dots
    // are at 1 and 4, so it starts at 2 and is 4 - 1 - 1 = 2 long.
    std::string forged = good.substr(0, good.find('.')) + "." +
                         other.substr(other.find('.') + 1, other.rfind('.') - other.find('.') - 1) +
                         good.substr(good.rfind('.'));
    EXPECT_EQ(run(forged, set).failure, bad_signature);

    // A key of the same kind that did not sign it.
    JwkSet stranger = set_of({SigningKey::generate(alg).jwk("k1")});
    EXPECT_EQ(run(good, stranger).failure, bad_signature);
  }
}

TEST(VerifyIdToken, StructureAlgorithmAndKeyChoice) {
  std::string rs = token("RS256", "k1");
  // A well-formed payload for the cases with a bad header, so that only the header can be the
  // reason they fail.
  std::string payload = rs.substr(rs.find('.') + 1, rs.rfind('.') - rs.find('.') - 1);
  auto b64 = [](std::string_view text) { return base::base64url_encode(text); };
  JwkSet rsa_set = set_of({key_for("RS256", "k1")});
  Jwk rsa_with_alg = key_for("RS256", "k1");
  rsa_with_alg.alg = "RS256";
  Jwk ec_wrong_type = key_for("ES256", "k1");
  // Used only for a token without a "kid", where the mark for ES256 excludes this key.
  Jwk es_marked = key_for("ES256", "");
  es_marked.alg = "ES256";
  Jwk ed448 = key_for("EdDSA", "k1");
  ed448.crv = "Ed448";
  Jwk rsa_without_n = key_for("RS256", "k1");
  rsa_without_n.n.reset();
  Jwk ec_long_x = key_for("ES256", "k1");
  // One byte more than the 32 of a P-256 coordinate, so pad_be refuses it before a key is built.
  ec_long_x.x = base::base64url_encode(std::string(33, '\x01'));

  struct Case {
    std::string name;
    std::string token;
    JwkSet set;
    std::string failure;
  };
  // Several rows fix which error wins. An empty payload fails on the signature because the payload
  // is decoded later, and a padded signature is reported even when the "kid" is unknown. ES512
  // gives two texts: with a "kid" the key is tried and the algorithm is unsupported, without one
  // neither marked key is a candidate. Two failing keys in swapped order show that the last
  // message is kept.
  const std::vector<Case> cases = {
      {"one segment", "abc", rsa_set, "Invalid JWT: missing payload segment"},
      {"two segments", "abc.def", rsa_set, "Invalid JWT: missing signature segment"},
      {"four segments", "a.b.c.d", rsa_set, "Invalid JWT: extra segments"},
      {"empty payload", rs.substr(0, rs.find('.')) + ".." + rs.substr(rs.rfind('.') + 1), rsa_set,
       "Invalid RSA signature"},
      {"header not base64url", "a+b." + payload + ".AAAA", rsa_set, "Invalid JWT header base64url"},
      {"header not JSON", b64("{alg") + "." + payload + ".AAAA", rsa_set,
       "Invalid JWT header JSON"},
      {"header without alg", b64(R"({"kid":"k1"})") + "." + payload + ".AAAA", rsa_set,
       "Invalid JWT header JSON"},
      {"alg none", b64(R"({"alg":"none"})") + "." + payload + ".", rsa_set,
       "Disallowed JWT algorithm 'none'"},
      {"alg NONE", b64(R"({"alg":"NONE","kid":"k1"})") + "." + payload + ".", rsa_set,
       "Disallowed JWT algorithm 'NONE'"},
      {"alg None",
       b64(R"({"alg":"None"})") + "." + payload + ".",
       {},
       "Disallowed JWT algorithm 'None'"},
      {"alg HS256", b64(R"({"alg":"HS256","kid":"k1"})") + "." + payload + ".AAAA", rsa_set,
       "Disallowed JWT algorithm 'HS256'"},
      {"alg hs256 per key", b64(R"({"alg":"hs256","kid":"k1"})") + "." + payload + ".AAAA", rsa_set,
       "Unsupported JWT signing algorithm: hs256"},
      {"alg ES512 with kid", b64(R"({"alg":"ES512","kid":"k1"})") + "." + payload + ".AAAA",
       rsa_set, "Unsupported JWT signing algorithm: ES512"},
      {"alg ES512 without kid", b64(R"({"alg":"ES512"})") + "." + payload + ".AAAA",
       set_of({rsa_with_alg, es_marked}), "No matching JWK verified ID token signature"},
      {"signature padded", rs + "=", rsa_set, "Invalid JWT signature base64url"},
      {"signature padded, kid unknown", token("RS256", "other") + "=", rsa_set,
       "Invalid JWT signature base64url"},
      {"unknown kid", token("RS256", "other"), rsa_set, "kid:other"},
      {"no kid, empty set", token("RS256", std::nullopt), {}, "kid:"},
      {"no kid, key without alg", token("RS256", std::nullopt), set_of({key_for("RS256", "")}), ""},
      {"same kid, wrong type first", rs, set_of({ec_wrong_type, key_for("RS256", "k1")}), ""},
      {"same kid, both fail: the last message", rs,
       set_of({SigningKey::generate("RS256").jwk("k1"), ec_wrong_type}),
       "Key type mismatch for RSA algorithm"},
      {"same kid, both fail, other order", rs,
       set_of({ec_wrong_type, SigningKey::generate("RS256").jwk("k1")}), "Invalid RSA signature"},
      {"RSA key marked RS256 checks PS256", token("PS256", "k1"), set_of({rsa_with_alg}), ""},
      {"key marked for encryption still signs", rs,
       [] {
         Jwk key = key_for("RS256", "k1");  // "use" is not a member: it is ignored
         return set_of({key});
       }(),
       ""},
      {"Ed448 key", token("EdDSA", "k1"), set_of({ed448}), "Unsupported EdDSA JWK curve/type"},
      {"RSA key without n", rs, set_of({rsa_without_n}), "Missing RSA JWK modulus 'n'"},
      {"EC x of 33 bytes", token("ES256", "k1"), set_of({ec_long_x}),
       "EC JWK coordinate exceeds 32 bytes"},
      {"RSA key for ES256", token("ES256", "k1"), rsa_set, "Key type mismatch for ECDSA algorithm"},
      {"EC key for RS256", rs, set_of({ec_wrong_type}), "Key type mismatch for RSA algorithm"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(run(test_case.token, test_case.set).failure, test_case.failure);
  }
}

TEST(VerifyIdToken, ClaimChecks) {
  JwkSet set = set_of({key_for("ES256", "k1")});
  // Changes a fresh copy of the default claims, so no case sees the edits of another.
  auto with = [](std::function<void(nlohmann::json&)> change) {
    auto claims = default_claims();
    change(claims);
    return claims;
  };
  struct Case {
    std::string name;
    nlohmann::json claims;
    std::optional<std::string> nonce;
    std::uint64_t now;
    std::string failure;
  };
  // Repeats the expiry that default_claims() sets; the two must change together.
  const std::uint64_t exp = kNow + 600;
  // The time rows come in pairs around the 60 s leeway: at exp + 60 the token still passes and at
  // exp + 61 it is expired, and `nbf` and `iat` do the same with kNow + 60 and kNow + 61. The row
  // with the largest `exp` would fail if the leeway were added with wrapping.
  const std::vector<Case> cases = {
      {"issuer with slash and spaces",
       with([](auto& c) { c["iss"] = " https://id.example.com// "; }), "n-1", kNow, ""},
      {"issuer in capitals", with([](auto& c) { c["iss"] = "https://ID.example.com"; }), "n-1",
       kNow,
       "ID token issuer mismatch: got 'https://ID.example.com', expected 'https://id.example.com'"},
      {"other audience", with([](auto& c) { c["aud"] = "client-2"; }), "n-1", kNow,
       "ID token audience does not include client_id 'client-1'"},
      {"two audiences without azp", with([](auto& c) {
         // The JSON library reads braces around plain texts as an array, which gives a list of two
         // audiences.
         c["aud"] = {"client-1", "c2"};
       }),
       "n-1", kNow, "ID token has multiple audiences and azp does not match 'client-1'"},
      {"two audiences with azp", with([](auto& c) {
         c["aud"] = {"client-1", "c2"};
         c["azp"] = "client-1";
       }),
       "n-1", kNow, ""},
      {"the same audience twice", with([](auto& c) {
         // The list has two entries although they name one client, so `azp` is still required.
         c["aud"] = {"client-1", "client-1"};
       }),
       "n-1", kNow, "ID token has multiple audiences and azp does not match 'client-1'"},
      {"one audience, other azp", with([](auto& c) { c["azp"] = "other"; }), "n-1", kNow, ""},
      {"list of one audience", with([](auto& c) { c["aud"] = {"client-1"}; }), "n-1", kNow, ""},
      {"audience a number", with([](auto& c) { c["aud"] = 5; }), "n-1", kNow,
       "Invalid ID token claims JSON"},
      {"audience list with a number", with([](auto& c) {
         // One entry that is not a text spoils the whole list, even though the client's own id is
         // in it.
         c["aud"] = {"client-1", 7};
       }),
       "n-1", kNow, "Invalid ID token claims JSON"},
      {"nonce expected, absent", with([](auto& c) { c.erase("nonce"); }), "n-1", kNow,
       "ID token nonce mismatch"},
      {"nonce different", default_claims(), "n-2", kNow, "ID token nonce mismatch"},
      {"nonce not expected", default_claims(), std::nullopt, kNow, ""},
      {"expired at the leeway's edge", default_claims(), "n-1", exp + 60, ""},
      {"expired", default_claims(), "n-1", exp + 61, "ID token is expired"},
      {"exp the largest value", with([](auto& c) { c["exp"] = UINT64_MAX; }), "n-1", UINT64_MAX,
       ""},
      {"nbf at the leeway's edge", with([](auto& c) { c["nbf"] = kNow + 60; }), "n-1", kNow, ""},
      {"nbf in the future", with([](auto& c) { c["nbf"] = kNow + 61; }), "n-1", kNow,
       "ID token is not active yet (nbf)"},
      {"iat now", with([](auto& c) { c["iat"] = kNow; }), "n-1", kNow, ""},
      {"iat at the leeway's edge", with([](auto& c) { c["iat"] = kNow + 60; }), "n-1", kNow, ""},
      {"iat in the future", with([](auto& c) { c["iat"] = kNow + 61; }), "n-1", kNow,
       "ID token is issued in the future (iat)"},
      {"iat a day ahead", with([](auto& c) { c["iat"] = kNow + 86'400; }), "n-1", kNow,
       "ID token is issued in the future (iat)"},
      {"iat negative", with([](auto& c) { c["iat"] = -1; }), "n-1", kNow,
       "Invalid ID token claims JSON"},
      {"exp with a fraction", with([](auto& c) { c["exp"] = 1.5; }), "n-1", kNow,
       "Invalid ID token claims JSON"},
      {"exp negative", with([](auto& c) { c["exp"] = -5; }), "n-1", kNow,
       "Invalid ID token claims JSON"},
      {"without exp", with([](auto& c) { c.erase("exp"); }), "n-1", kNow,
       "Invalid ID token claims JSON"},
      {"without sub", with([](auto& c) { c.erase("sub"); }), "n-1", kNow,
       "Invalid ID token claims JSON"},
      {"email_verified as text", with([](auto& c) { c["email_verified"] = "true"; }), "n-1", kNow,
       "Invalid ID token claims JSON"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // The changed claims are signed anew, so the signature holds and a failure can only come from
    // reading or checking the claims.
    std::string id_token = token("ES256", "k1", test_case.claims);
    EXPECT_EQ(run(id_token, set, test_case.nonce, test_case.now).failure, test_case.failure);
  }
}

TEST(VerifyIdToken, ExponentNumberFailsTheClaimsRead) {
  JwkSet set = set_of({key_for("EdDSA", "k1")});
  // Written as text to control how the number is spelled. 1e12 is a whole number far beyond kNow,
  // so the token is refused for the exponent form and not for its value.
  std::string payload = R"({"iss":"https://id.example.com","sub":"u","aud":"client-1","exp":1e12})";
  std::string id_token =
      SigningKey::for_algorithm("EdDSA").sign("EdDSA", header_json("EdDSA", "k1"), payload);
  // The payload has no nonce, so none is expected here.
  auto result = verify_id_token(id_token, set, kIssuer, kClient, std::nullopt, kNow);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().error.message(), "Invalid ID token claims JSON");
  // The reader's own failure must travel along as the cause, since the message above it is the
  // same for all unreadable claims.
  ASSERT_NE(result.error().error.cause(), nullptr);
}

TEST(NormalizeIssuer, TrimsBlanksAndEveryTrailingSlash) {
  EXPECT_EQ(normalize_issuer("  https://id.example.com//  "), "https://id.example.com");
  // Only the end is trimmed: inner slashes and the capital in "Main" stay.
  EXPECT_EQ(normalize_issuer("https://id.example.com/realms/Main/"),
            "https://id.example.com/realms/Main");
  // Nothing but slashes shrinks to an empty text; the loop has to stop there.
  EXPECT_EQ(normalize_issuer("///"), "");
}

TEST(PadBe, LeftPadsAndRefusesLongerInput) {
  auto padded = pad_be({1, 2}, 4);
  ASSERT_TRUE(padded);
  EXPECT_EQ(*padded, (std::vector<std::uint8_t>{0, 0, 1, 2}));
  // 49 bytes against the P-384 width of 48: too long by one, and refused even though padding is
  // all that was asked.
  auto too_long = pad_be(std::vector<std::uint8_t>(49, 1), 48);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), "EC JWK coordinate exceeds 48 bytes");
}

TEST(JwkSetRead, KeyWithoutKtyRefusesTheSetAndUnknownMembersAreIgnored) {
  // The second key lacks "kty", and that fails the whole set although the first key is readable.
  EXPECT_FALSE(base::json::read_json<JwkSet>(R"({"keys":[{"kty":"RSA"},{"kid":"x"}]})"));
  // "use" and "x5c" have no field in Jwk and are skipped, so the key is kept even with "use" set
  // to "enc".
  auto set = base::json::read_json<JwkSet>(
      R"({"keys":[{"kty":"OKP","crv":"Ed25519","x":"AA","use":"enc","x5c":["..."]}]})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->keys.size(), 1u);
  // A member given twice is an error; neither the first nor the last "kid" wins.
  EXPECT_FALSE(base::json::read_json<JwkSet>(R"({"keys":[{"kty":"RSA","kid":"a","kid":"b"}]})"));
}

}  // namespace
}  // namespace varmello::auth::jwt
