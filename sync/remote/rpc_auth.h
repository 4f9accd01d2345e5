#pragma once
// The authentication proofs of the peer RPC, and the two shared secrets they are keyed with.
//
// A proof is HMAC-SHA256 under a secret's 64-character hexadecimal text over a fixed 22-byte
// label, the caller's node id, ":", the callee's node id, ":" and the minute bucket (unix ms /
// 60,000) in decimal. The serving side checks it against the connection's authenticated caller
// id, its own id and its own clock, accepting buckets within two of its current one.
//
// Secrets:
// - the sync-key secret: SHA-256 of the sync key with white space and "-" removed, lower-cased;
//   machines with the same sync key derive the same one.
// - the account secret: HMAC-SHA256, keyed by a secret the user's machines share for that
//   account (the cloud sync key, made from the user's sync passphrase and kept in
//   "cloud_sync_key.bin"), over a fixed label and the account id trimmed and lower-cased. A
//   plain hash of the account id would let anyone who knows the address prove the account.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sync/lan/identity_tags.h"

namespace varmello::sync {

// The wall clock in unix milliseconds (0 before 1970); follows base's clock override in tests.
std::uint64_t now_unix_ms_remote();

// The sync-key secret: SHA-256 (lower-case hex) of the key without its Unicode white space and
// hyphens, under full Unicode lower-casing; empty when nothing is left of the key.
std::string sync_key_secret(std::string_view sync_key);

// The account secret of the account id trimmed of Unicode white space and under full Unicode
// lower-casing (as the sync-key secret); empty when the account id is blank or no shared secret
// is known.
std::string account_secret(std::string_view account_id, std::span<const std::uint8_t> shared_key);

// 64 lower-case hexadecimal digits, or empty when the secret, caller or callee is empty.
std::string compute_rpc_auth_proof(std::string_view secret, std::string_view caller,
                                   std::string_view callee, std::uint64_t bucket);

// True when `proof` (trimmed, either letter case) is the proof of one of the buckets from
// now's bucket - 2 (at least 0) to + 2. Never fails.
bool verify_rpc_auth_proof(std::string_view secret, std::string_view caller,
                           std::string_view callee, std::string_view proof, std::uint64_t now_ms);

}  // namespace varmello::sync
