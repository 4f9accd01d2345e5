/*
 * Computes and checks the identity tags and share-code hints that machines announce. Both tag
 * makers go through make_tag, and tag_matches recomputes the same digest for each minute bucket in
 * its window, so tag_digest is the one place that fixes the message layout. Share hints take a
 * separate, deliberately slow path through Argon2id, with a process-wide cache behind a mutex.
 * Changing a label or the order of the hashed parts stops tags and hints from matching those of
 * other builds.
 */
#include "sync/lan/identity_tags.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "base/encoding.h"
#include "base/text.h"
#include "crypto/argon2id.h"
#include "crypto/hmac.h"
#include "crypto/sha256.h"

namespace varmello::sync {
namespace {

// Fixed labels of the wire format: every interoperating build uses these exact bytes.
constexpr std::string_view kAccountTagLabel = "quendrial.lan.account.tag/1";
// Equal in length to the account label but different in text, so the same secret, node and bucket
// never give the same message for both kinds.
constexpr std::string_view kSyncTagLabel = "quendrial.lan.synckey.tag/1";
constexpr std::string_view kShareHintLabel = "quendrial.lan.sharehint/";
static_assert(kAccountTagLabel.size() == 27 && kSyncTagLabel.size() == 27);
static_assert(kShareHintLabel.size() == 24);

constexpr std::size_t kHintCacheLimit = 512;

std::string_view label_of(TagKind kind) {
  return kind == TagKind::account ? kAccountTagLabel : kSyncTagLabel;
}

// The message is label, node id, ":" and the decimal bucket, ending for example in ":28000000".
// tag_matches calls this repeatedly on one mac, so it relies on finalize leaving the object keyed
// and ready for a new message.
crypto::HmacSha256Digest tag_digest(crypto::HmacSha256& mac, std::string_view label,
                                    std::string_view node_id, std::uint64_t bucket) {
  mac.update(label).update(node_id).update(":").update(std::to_string(bucket));
  return mac.finalize();
}

std::string make_tag(TagKind kind, std::string_view secret, std::string_view node_id,
                     std::uint64_t bucket) {
  // Trimming only decides whether a secret is present. The key below is the untrimmed text, so
  // surrounding spaces change the tag.
  if (base::trim_white_space(secret).empty() || node_id.empty()) return {};
  crypto::HmacSha256 mac(crypto::byte_view(secret));
  return base::hex_encode(tag_digest(mac, label_of(kind), node_id, bucket));
}

}  // namespace

std::string sha256_hex(std::string_view text) { return base::hex_encode(crypto::sha256(text)); }

std::string lan_discovery_sync_tag(std::string_view sync_key_hash, std::string_view node_id,
                                   std::uint64_t bucket) {
  return make_tag(TagKind::sync_key, sync_key_hash, node_id, bucket);
}

std::string lan_discovery_account_tag(std::string_view account_secret, std::string_view node_id,
                                      std::uint64_t bucket) {
  return make_tag(TagKind::account, account_secret, node_id, bucket);
}

bool tag_matches(TagKind kind, std::string_view tag, std::string_view secret,
                 std::string_view node_id, std::uint64_t at_ms) {
  if (base::trim_white_space(secret).empty() || node_id.empty() || tag.size() != 64) {
    return false;
  }
  auto decoded = base::hex_decode(tag);
  if (!decoded || decoded->size() != crypto::kHmacSha256Size) return false;
  crypto::HmacSha256 mac(crypto::byte_view(secret));
  std::uint64_t bucket = minute_bucket(at_ms);
  // The subtraction is unsigned and would wrap near zero. With at_ms 60,000 the bucket is 1, so
  // first is 0 and buckets 0 to 3 are tried; normally there are five candidates.
  std::uint64_t first = bucket < kTagBucketTolerance ? 0 : bucket - kTagBucketTolerance;
  bool matched = false;
  for (std::uint64_t candidate = first; candidate <= bucket + kTagBucketTolerance; ++candidate) {
    auto expected = tag_digest(mac, label_of(kind), node_id, candidate);
    // Every bucket is checked, so the time taken does not tell which one matched.
    matched |= crypto::constant_time_equal(expected, *decoded);
  }
  return matched;
}

std::optional<std::string> normalize_share_code_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    // Works on bytes: those of a non-ASCII UTF-8 character are all 0x80 or above, so none is taken
    // for a digit.
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.size() != 12) return std::nullopt;
  return digits.substr(0, 4) + "-" + digits.substr(4, 4) + "-" + digits.substr(8, 4);
}

std::string share_code_discovery_hint(std::string_view node_id, std::string_view share_code) {
  static std::mutex cache_mutex;
  static std::map<std::string, std::string, std::less<>> cache;
  std::string password =
      std::string(kShareHintLabel) + std::string(node_id) + ":" + std::string(share_code);
  {
    // The lock covers only the lookup and is taken again for the insert, so a slow hash does not
    // hold up other callers. Two threads may compute the same hint at once; both get the same text
    // and emplace keeps the first.
    std::lock_guard lock(cache_mutex);
    if (auto found = cache.find(password); found != cache.end()) return found->second;
  }
  // The salt is derived from the node id, not random, because a joiner must arrive at the same
  // hint from the node id and code alone.
  auto salt_source = crypto::sha256(std::string(kShareHintLabel) + std::string(node_id));
  std::array<std::uint8_t, crypto::kArgon2idSaltSize> salt{};
  std::copy_n(salt_source.begin(), salt.size(), salt.begin());
  std::array<std::uint8_t, 32> out{};
  crypto::Argon2idParams params;  // 19 MiB, 2 passes, 1 lane
  auto hashed = crypto::argon2id(crypto::byte_view(password), salt, params, out);
  // Argon2id with fixed valid parameters fails only when memory runs out; a hint that cannot be
  // made is left empty, which no joiner's hint equals.
  if (!hashed) return {};
  // Reached only after a successful hash, so a failure is not cached and the next call tries
  // again.
  std::string hint = base::hex_encode(out);
  std::lock_guard lock(cache_mutex);
  // At 512 entries the whole cache is dropped before the insert; the cost is recomputing hints
  // still in use.
  if (cache.size() >= kHintCacheLimit) cache.clear();
  cache.emplace(std::move(password), hint);
  return hint;
}

}  // namespace varmello::sync
