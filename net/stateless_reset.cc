#include "net/stateless_reset_internal.h"

#include <algorithm>

#include "crypto/hmac.h"
#include "crypto/secure_memory.h"

namespace varmello::net::detail {

namespace {
// Fixed for good: changing it would make restarted nodes' resets unrecognisable to peers that
// still hold tokens from before.
constexpr std::string_view kResetSecretLabel = "varmello/quic/stateless-reset/v1";
}  // namespace

ResetTokens::ResetTokens(const SecretKey& key) {
  secret_ = crypto::hmac_sha256(key.seed(), crypto::byte_view(kResetSecretLabel));
}

ResetTokens::~ResetTokens() { crypto::secure_zero(secret_); }

ResetToken ResetTokens::token_for(std::span<const uint8_t> connection_id) const {
  auto digest = crypto::hmac_sha256(secret_, connection_id);
  ResetToken token;
  std::copy_n(digest.begin(), token.size(), token.begin());
  return token;
}

}  // namespace varmello::net::detail
