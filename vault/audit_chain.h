#pragma once
// The hash-chained audit log in the table `audit_chain`: every entry carries the hash of the
// entry before it and a BLAKE3 hash over its own fields, so that deleting, inserting, reordering
// or editing a stored entry is found by walking the chain from the first entry. The log is
// written and read in the clear under the database lock alone: the vault may be locked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {

class VaultManager;

// The `prev_hash` of the first entry: 64 "0" characters.
inline constexpr std::string_view kAuditGenesisHash =
    "0000000000000000000000000000000000000000000000000000000000000000";

struct AuditChainEntryDto {
  std::int64_t seq = 0;
  std::string id;
  std::uint64_t ts_ms = 0;
  std::string actor;
  std::string action;
  std::string target;
  std::string detail_json;  // the stored compact JSON text, not parsed
  std::string prev_hash;
  std::string entry_hash;
};
VARMELLO_RECORD(AuditChainEntryDto, JREQ(seq), JREQ(id), JREQ(ts_ms), JREQ(actor), JREQ(action),
                JREQ(target), JREQ(detail_json), JREQ(prev_hash), JREQ(entry_hash));

struct AuditChainVerifyDto {
  bool valid = false;
  std::uint64_t total_entries = 0;
  std::optional<std::int64_t> broken_at_seq;
  std::string head_hash;
  std::string detail;
};
VARMELLO_RECORD(AuditChainVerifyDto, JREQ(valid), JREQ(total_entries), JREQ(broken_at_seq),
                JREQ(head_hash), JREQ(detail));

// The entry hash: BLAKE3 over the domain prefix, then seq, id, ts_ms, actor, action, target,
// detail_json and prev_hash joined by "|", as 64 lower-case hexadecimal characters.
std::string compute_audit_entry_hash(std::int64_t seq, std::string_view id, std::uint64_t ts_ms,
                                     std::string_view actor, std::string_view action,
                                     std::string_view target, std::string_view detail_json,
                                     std::string_view prev_hash);

// Appends one entry (actor, action and target trimmed of white space; `detail` stored as its
// compact text) and returns it as stored.
base::Result<AuditChainEntryDto> append_audit_chain_entry(VaultManager& vault,
                                                          std::string_view actor,
                                                          std::string_view action,
                                                          std::string_view target,
                                                          const base::json::Value& detail);

// Checks the whole chain. A broken chain is a result (`valid` false), not an error.
base::Result<AuditChainVerifyDto> verify_audit_chain(VaultManager& vault);

// The newest entries first, at most `limit` (bounded to 1..2000). A filter that is absent or
// blank is not applied; the action filter matches inside the action, the text filter inside
// actor, action, target, detail and entry hash, both without regard to case. Filters search the
// newest 2000 entries only.
base::Result<std::vector<AuditChainEntryDto>> list_audit_chain_filtered(
    VaultManager& vault, std::uint64_t limit, std::optional<std::string_view> action_filter,
    std::optional<std::string_view> text_filter);

}  // namespace varmello::vault
