#pragma once
// What a beacon or a marker file says about a machine's identity without giving it away: the
// account and sync-key tags, and the share-code hints.
//
// A tag is an HMAC-SHA256 keyed by a secret the user's own machines share (the sync-key hash,
// or the account secret), over a fixed label, the announcing node's id and a minute bucket. A
// tag heard on the network therefore proves nothing for another node id, and a copied tag
// stops matching a few minutes later: a stranger cannot pass as one of ours by repeating it.
//
// A share-code hint is an Argon2id hash of the node id and the code's twelve digits: a joiner
// who holds the code recognises the machine that offers it, while a listener without the code
// would need years of work to search the 10^12 codes, far beyond a code's ten-minute life.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varmello::sync {

// Minutes since 1970: unix milliseconds divided by 60,000.
constexpr std::uint64_t minute_bucket(std::uint64_t unix_ms) { return unix_ms / 60'000; }

// A tag matches when made within this many buckets before or after the bucket checked.
inline constexpr std::uint64_t kTagBucketTolerance = 2;

// The SHA-256 of a text's bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view text);

// The tag of `node_id` for the bucket, keyed by the sync-key hash (64 hexadecimal characters,
// its ASCII bytes are the key) or by the account secret; the empty text when the secret is
// empty or only white space, or the node id is empty.
std::string lan_discovery_sync_tag(std::string_view sync_key_hash, std::string_view node_id,
                                   std::uint64_t bucket);
std::string lan_discovery_account_tag(std::string_view account_secret, std::string_view node_id,
                                      std::uint64_t bucket);

enum class TagKind { account, sync_key };

// Whether `tag` is the tag of `node_id` under `secret` for a bucket within kTagBucketTolerance
// of the bucket of `at_ms` (compared in constant time). An empty secret or tag never matches.
bool tag_matches(TagKind kind, std::string_view tag, std::string_view secret,
                 std::string_view node_id, std::uint64_t at_ms);

// The code's ASCII digits grouped as "1234-5678-9012" when exactly twelve remain after every
// other character is dropped; none otherwise.
std::optional<std::string> normalize_share_code_digits(std::string_view text);

// The share hint of a code offered by `node_id`: 64 lower-case hexadecimal characters of an
// Argon2id hash (19 MiB, 2 passes) of a fixed label, the node id, ":" and the code as given
// (callers pass the twelve digits without separators). Results are remembered for the
// process's life (at most a few hundred), since a beacon repeats its hints every 3 s.
std::string share_code_discovery_hint(std::string_view node_id, std::string_view share_code);

}  // namespace varmello::sync
