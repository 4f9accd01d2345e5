#include "sync/remote/rpc_auth.h"

#include <array>

#include "base/clock.h"
#include "base/encoding.h"
#include "base/text.h"
#include "crypto/hmac.h"
#include "crypto/sha256.h"

namespace varmello::sync {
namespace {

// Fixed protocol constants: every build that must interoperate uses the same bytes.
constexpr std::string_view kProofLabel = "quendrial-remote-rpc/1";
static_assert(kProofLabel.size() == 22);
constexpr std::string_view kAccountSecretLabel = "quendrial-remote-account-secret/1:";

std::string proof_message(std::string_view caller, std::string_view callee, std::uint64_t bucket) {
  std::string message;
  message.reserve(kProofLabel.size() + caller.size() + callee.size() + 22);
  message.append(kProofLabel).append(caller).append(":").append(callee).append(":");
  message.append(std::to_string(bucket));
  return message;
}

bool is_unicode_white_space_or_dash(std::string_view rest, std::size_t& length) {
  if (rest.front() == '-') {
    length = 1;
    return true;
  }
  // One UTF-8 sequence: white space if trimming it leaves nothing.
  length = 1;
  const auto lead = static_cast<unsigned char>(rest.front());
  if (lead >= 0xF0)
    length = 4;
  else if (lead >= 0xE0)
    length = 3;
  else if (lead >= 0xC0)
    length = 2;
  if (length > rest.size()) length = rest.size();
  return base::trim_white_space(rest.substr(0, length)).empty();
}

}  // namespace

std::uint64_t now_unix_ms_remote() { return base::unix_ms(); }

std::string sync_key_secret(std::string_view sync_key) {
  std::string kept;
  while (!sync_key.empty()) {
    std::size_t length = 1;
    if (!is_unicode_white_space_or_dash(sync_key, length)) kept.append(sync_key.substr(0, length));
    sync_key.remove_prefix(length);
  }
  if (kept.empty()) return {};
  return sha256_hex(base::unicode_lowercase(kept));
}

std::string account_secret(std::string_view account_id, std::span<const std::uint8_t> shared_key) {
  const std::string normalized = base::unicode_lowercase(base::trim_white_space(account_id));
  if (normalized.empty() || shared_key.empty()) return {};
  const std::string message = std::string(kAccountSecretLabel) + normalized;
  const auto tag = crypto::hmac_sha256(shared_key, crypto::byte_view(message));
  return crypto::to_hex(tag);
}

std::string compute_rpc_auth_proof(std::string_view secret, std::string_view caller,
                                   std::string_view callee, std::uint64_t bucket) {
  if (secret.empty() || caller.empty() || callee.empty()) return {};
  const auto tag = crypto::hmac_sha256(crypto::byte_view(secret),
                                       crypto::byte_view(proof_message(caller, callee, bucket)));
  return crypto::to_hex(tag);
}

bool verify_rpc_auth_proof(std::string_view secret, std::string_view caller,
                           std::string_view callee, std::string_view proof, std::uint64_t now_ms) {
  if (secret.empty() || caller.empty() || callee.empty()) return false;
  const std::string_view trimmed = base::trim_white_space(proof);
  if (trimmed.empty() || trimmed.size() % 2 != 0) return false;
  auto decoded = base::hex_decode(trimmed);
  if (!decoded) return false;
  crypto::HmacSha256 mac(crypto::byte_view(secret));
  const std::uint64_t bucket = minute_bucket(now_ms);
  const std::uint64_t first = bucket < 2 ? 0 : bucket - 2;
  for (std::uint64_t candidate = first; candidate <= bucket + 2; ++candidate) {
    mac.update(proof_message(caller, callee, candidate));
    const auto tag = mac.finalize();
    if (crypto::constant_time_equal(tag, *decoded)) return true;
  }
  return false;
}

}  // namespace varmello::sync
