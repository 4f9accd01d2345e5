// ID-token verification per signing algorithm (the whole check: split, decode, key choice,
// signature, claims), and the cached access-token path every cloud call takes.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "auth/jwt.h"
#include "auth/login_helpers.h"
#include "auth/test_signing_keys.h"

namespace {

using varmello::auth::jwt::JwkSet;
using varmello::auth::testing::SigningKey;

// Signs one token with the test key for the given algorithm, then times repeated checks of that
// same token against a set holding only that key. Signing and building the claims happen before
// the loop, so only verification is measured.
void verify(benchmark::State& state, const char* alg) {
  const SigningKey& key = SigningKey::for_algorithm(alg);
  JwkSet set{{key.jwk("k1")}};
  // Read once and used for both the expiry and every check, so the token stays an hour from
  // expiring however long the loop runs.
  std::uint64_t now = varmello::auth::now_unix_secs();
  nlohmann::json claims = {{"iss", "https://id.example.com"}, {"sub", "user-1"},
                           {"aud", "desktop"},                {"exp", now + 3600},
                           {"nonce", "n"},                    {"email", "a@example.com"}};
  nlohmann::json header = {{"alg", alg}, {"kid", "k1"}};
  std::string token = key.sign(alg, header.dump(), claims.dump());
  std::optional<std::string> nonce = "n";
  for (auto _ : state) {
    auto result = varmello::auth::jwt::verify_id_token(token, set, "https://id.example.com",
                                                       "desktop", nonce, now);
    // Marks the result as an error, so a quick rejection is not reported as a verification time.
    if (!result) state.SkipWithError("verification failed");
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK_CAPTURE(verify, RS256, "RS256");
BENCHMARK_CAPTURE(verify, PS256, "PS256");
BENCHMARK_CAPTURE(verify, ES256, "ES256");
BENCHMARK_CAPTURE(verify, ES384, "ES384");
BENCHMARK_CAPTURE(verify, EdDSA, "EdDSA");

}  // namespace

BENCHMARK_MAIN();
