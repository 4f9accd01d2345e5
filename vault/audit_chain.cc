#include "vault/audit_chain.h"

#include <algorithm>

#include "base/ids.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "vault/db/record_rows.h"
#include "vault/labels.h"
#include "vault/text_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

constexpr std::uint64_t kMaxListLimit = 2000;

constexpr std::string_view kSelectColumns =
    "SELECT seq, id, ts_ms, actor, action, target, detail_json, prev_hash, entry_hash "
    "FROM audit_chain ";

// The newest link of the chain: what the next entry follows.
struct ChainHead {
  std::int64_t seq = 0;
  std::string entry_hash;
};
VARMELLO_RECORD(ChainHead, JREQ(seq), JREQ(entry_hash));

std::string recompute_hash(const AuditChainEntryDto& entry) {
  return compute_audit_entry_hash(entry.seq, entry.id, entry.ts_ms, entry.actor, entry.action,
                                  entry.target, entry.detail_json, entry.prev_hash);
}

// A filter as applied: trimmed and lower-cased; nothing when absent or blank.
std::optional<std::string> effective_filter(std::optional<std::string_view> filter) {
  if (!filter) return std::nullopt;
  const std::string_view trimmed = base::trim_white_space(*filter);
  if (trimmed.empty()) return std::nullopt;
  return unicode_lowercase(trimmed);
}

bool matches(const AuditChainEntryDto& entry, const std::optional<std::string>& action_filter,
             const std::optional<std::string>& text_filter) {
  if (action_filter && unicode_lowercase(entry.action).find(*action_filter) == std::string::npos) {
    return false;
  }
  if (text_filter) {
    const std::string haystack =
        unicode_lowercase(entry.actor + " " + entry.action + " " + entry.target + " " +
                          entry.detail_json + " " + entry.entry_hash);
    if (haystack.find(*text_filter) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

std::string compute_audit_entry_hash(std::int64_t seq, std::string_view id, std::uint64_t ts_ms,
                                     std::string_view actor, std::string_view action,
                                     std::string_view target, std::string_view detail_json,
                                     std::string_view prev_hash) {
  crypto::Blake3Hasher hasher;
  hasher.update(kAuditEntryHashPrefix);
  hasher.update(std::to_string(seq));
  const std::string ts_text = std::to_string(ts_ms);
  for (std::string_view field :
       {id, std::string_view(ts_text), actor, action, target, detail_json, prev_hash}) {
    hasher.update("|").update(field);
  }
  return crypto::to_hex(hasher.finalize());
}

base::Result<AuditChainEntryDto> append_audit_chain_entry(VaultManager& vault,
                                                          std::string_view actor,
                                                          std::string_view action,
                                                          std::string_view target,
                                                          const base::json::Value& detail) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));

  AuditChainEntryDto entry;
  const std::optional<ChainHead> head = TRY(db::query_record<ChainHead>(
      connection, "SELECT seq, entry_hash FROM audit_chain ORDER BY seq DESC LIMIT 1"));
  if (head) {
    entry.seq = head->seq + 1;
    entry.prev_hash = head->entry_hash;
  } else {
    entry.seq = 1;
    entry.prev_hash = std::string(kAuditGenesisHash);
  }
  entry.id = base::new_prefixed_id("aud_");
  entry.ts_ms = vault.now_ms();
  entry.detail_json = detail.text();
  entry.actor = std::string(base::trim_white_space(actor));
  entry.action = std::string(base::trim_white_space(action));
  entry.target = std::string(base::trim_white_space(target));
  entry.entry_hash = recompute_hash(entry);

  TRY(db::execute_record(
      connection,
      "INSERT INTO audit_chain (seq, id, ts_ms, actor, action, target, detail_json, prev_hash, "
      "entry_hash) VALUES (:seq, :id, :ts_ms, :actor, :action, :target, :detail_json, "
      ":prev_hash, :entry_hash)",
      entry));
  TRY(transaction.commit());
  return entry;
}

base::Result<AuditChainVerifyDto> verify_audit_chain(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  db::Statement rows =
      TRY(lock.connection().prepare(std::string(kSelectColumns) + "ORDER BY seq ASC"));

  std::int64_t expected_seq = 1;
  std::string expected_prev(kAuditGenesisHash);
  std::uint64_t verified = 0;
  const auto broken = [&](const AuditChainEntryDto& entry, std::string head, std::string detail) {
    return AuditChainVerifyDto{false, verified + 1, entry.seq, std::move(head), std::move(detail)};
  };

  const db::RowReader<AuditChainEntryDto> reader(rows);
  while (TRY(rows.step())) {
    const AuditChainEntryDto entry = TRY(reader.read());
    const std::string seq_text = std::to_string(entry.seq);
    if (entry.seq != expected_seq) {
      return broken(entry, expected_prev,
                    "Audit sequence gap at seq=" + seq_text + " (expected " +
                        std::to_string(expected_seq) + ")");
    }
    if (entry.prev_hash != expected_prev) {
      return broken(entry, entry.entry_hash, "Audit prev_hash mismatch at seq=" + seq_text);
    }
    if (recompute_hash(entry) != entry.entry_hash) {
      return broken(entry, entry.entry_hash, "Audit entry_hash tampered at seq=" + seq_text);
    }
    expected_prev = entry.entry_hash;
    ++expected_seq;
    ++verified;
  }

  std::string detail =
      verified == 0 ? "Audit chain initialized (0 entries)"
                    : "BLAKE3 audit chain verified across " + std::to_string(verified) + " entries";
  return AuditChainVerifyDto{true, verified, std::nullopt, expected_prev, std::move(detail)};
}

base::Result<std::vector<AuditChainEntryDto>> list_audit_chain_filtered(
    VaultManager& vault, std::uint64_t limit, std::optional<std::string_view> action_filter,
    std::optional<std::string_view> text_filter) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  const std::optional<std::string> action = effective_filter(action_filter);
  const std::optional<std::string> text = effective_filter(text_filter);
  const std::uint64_t wanted = std::clamp<std::uint64_t>(limit, 1, kMaxListLimit);
  const bool filtered = action || text;

  db::Statement rows =
      TRY(lock.connection().prepare(std::string(kSelectColumns) + "ORDER BY seq DESC LIMIT ?1"));
  TRY(rows.bind(1, static_cast<std::int64_t>(filtered ? kMaxListLimit : wanted)));

  std::vector<AuditChainEntryDto> kept;
  const db::RowReader<AuditChainEntryDto> reader(rows);
  while (kept.size() < wanted && TRY(rows.step())) {
    AuditChainEntryDto entry = TRY(reader.read());
    if (matches(entry, action, text)) kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace varmello::vault
