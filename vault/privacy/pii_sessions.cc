#include "vault/privacy/pii_sessions.h"

#include <array>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "base/text.h"
#include "crypto/blake3.h"
#include "vault/db/record_rows.h"
#include "vault/labels.h"
#include "vault/privacy/zk_envelope.h"

namespace varmello::vault {
namespace {

// One row of "pii_sessions": the session's token list, sealed.
struct PiiSessionRow {
  std::string session_id;
  ZkCloudEnvelope token_envelope;  // "token_envelope_json"
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(PiiSessionRow, JREQ(session_id), JREQ(token_envelope), JREQ(created_at_ms),
                JREQ(updated_at_ms));

constexpr std::string_view kUpsertSession =
    "INSERT INTO pii_sessions (session_id, token_envelope_json, created_at_ms, updated_at_ms) "
    "VALUES (:session_id, :token_envelope_json, :created_at_ms, :updated_at_ms) "
    "ON CONFLICT(session_id) DO UPDATE SET token_envelope_json = excluded.token_envelope_json, "
    "updated_at_ms = excluded.updated_at_ms";

// Merges into one session run one at a time: each reads the stored list, appends and writes it
// back, and two of them interleaved would lose the first one's entries. Sessions are spread
// over a fixed set of locks by their vault and id. A merge lock is taken before any lock of the
// vault and never while one is held.
std::mutex& session_merge_lock(VaultManager& vault, std::string_view trimmed_id) {
  static std::array<std::mutex, 64> locks;
  std::size_t hash = std::hash<std::string>{}(vault.vault_dir().string()) * 31 +
                     std::hash<std::string_view>{}(trimmed_id);
  return locks[hash % locks.size()];
}

std::optional<std::string_view> trimmed_session(std::optional<std::string_view> session_id) {
  if (!session_id) return std::nullopt;
  std::string_view trimmed = base::trim_white_space(*session_id);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// Seals the whole list and upserts the session's row.
base::Result<void> store_session(VaultManager& vault, std::string_view trimmed_id,
                                 const std::vector<PiiRedactionEntry>& entries) {
  PiiSessionRow row;
  row.session_id = std::string(trimmed_id);
  row.token_envelope = TRY(seal_cloud_json(vault, pii_session_label(trimmed_id), entries));
  row.created_at_ms = row.updated_at_ms = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  return db::execute_record(lock.connection(), kUpsertSession, row);
}

// Appends each entry whose token is not in the list yet.
void merge_into(std::vector<PiiRedactionEntry>& list, const std::vector<PiiRedactionEntry>& added,
                bool skip_blank) {
  std::unordered_set<std::string> tokens;
  for (const PiiRedactionEntry& entry : list) tokens.insert(entry.token);
  for (const PiiRedactionEntry& entry : added) {
    if (skip_blank && (is_blank(entry.token) || is_blank(entry.original))) continue;
    if (tokens.insert(entry.token).second) list.push_back(entry);
  }
}

}  // namespace

SecretKey pii_session_salt(VaultManager& vault) {
  if (auto data_key = vault.current_dek()) {
    return SecretKey(crypto::blake3_derive_key(kPiiSaltContextDataKey, data_key->view()));
  }
  std::string path = base::path_to_text(vault.vault_dir());
  return SecretKey(crypto::blake3_derive_key(kPiiSaltContextVaultDir, crypto::byte_view(path)));
}

std::string pii_session_label(std::string_view trimmed_session_id) {
  return std::string(kPiiSessionLabelPrefix) + std::string(trimmed_session_id);
}

base::Result<PiiRedactionResult> redact_for_ai(VaultManager& vault, std::string_view text,
                                               const PiiRedactionPolicy& policy,
                                               std::optional<std::string_view> session_id) {
  PiiRedactionResult result;
  {
    SecretKey salt = pii_session_salt(vault);
    result = redact_text_locally(text, policy, salt.array());
  }
  std::optional<std::string_view> trimmed = trimmed_session(session_id);
  if (!trimmed || !vault.is_unlocked() || result.token_map.empty()) return result;

  std::lock_guard merge(session_merge_lock(vault, *trimmed));
  std::vector<PiiRedactionEntry> merged =
      load_pii_session_tokens(vault, *trimmed).value_or(std::vector<PiiRedactionEntry>{});
  merge_into(merged, result.token_map, /*skip_blank=*/false);
  TRY(store_session(vault, *trimmed, merged));
  result.token_map = std::move(merged);
  return result;
}

std::string rehydrate_from_ai(VaultManager& vault, std::string_view text,
                              const std::vector<PiiRedactionEntry>& entries,
                              std::optional<std::string_view> session_id) {
  std::vector<PiiRedactionEntry> list;
  std::optional<std::string_view> trimmed = trimmed_session(session_id);
  if (trimmed && vault.is_unlocked()) {
    if (auto stored = load_pii_session_tokens(vault, *trimmed)) list = std::move(*stored);
  }
  merge_into(list, entries, /*skip_blank=*/false);
  return rehydrate_text_locally(text, list);
}

base::Result<std::vector<PiiRedactionEntry>> load_pii_session_tokens(VaultManager& vault,
                                                                     std::string_view session_id) {
  std::string_view trimmed = base::trim_white_space(session_id);
  if (trimmed.empty()) return std::vector<PiiRedactionEntry>{};
  std::optional<PiiSessionRow> row;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
    row = TRY(db::query_record<PiiSessionRow>(
        lock.connection(), "SELECT token_envelope_json FROM pii_sessions WHERE session_id = ?1",
        trimmed));
  }
  if (!row) return std::vector<PiiRedactionEntry>{};
  return open_cloud_json<std::vector<PiiRedactionEntry>>(vault, pii_session_label(trimmed),
                                                         row->token_envelope);
}

base::Result<void> save_pii_session_tokens(VaultManager& vault, std::string_view session_id,
                                           const std::vector<PiiRedactionEntry>& entries) {
  std::string_view trimmed = base::trim_white_space(session_id);
  if (entries.empty() || trimmed.empty() || !vault.is_unlocked()) return base::ok();
  std::lock_guard merge(session_merge_lock(vault, trimmed));
  std::vector<PiiRedactionEntry> merged =
      load_pii_session_tokens(vault, trimmed).value_or(std::vector<PiiRedactionEntry>{});
  merge_into(merged, entries, /*skip_blank=*/true);
  return store_session(vault, trimmed, merged);
}

}  // namespace varmello::vault
