/*
 * Plain value structs with no logic of their own, most of them followed by a VARMELLO_RECORD list
 * naming their JSON fields. A row of brain_docs becomes a BrainDocDto, and the search then filters
 * it by its source kind, sensitivity and allowed ids before moving it into the answer. The ingest
 * request has no such list here. Watch rules come as a pair: the request holds the settings, the
 * stored rule adds run results and times.
 */
#pragma once
// The records of the knowledge base as they cross the store's boundary: documents, the ingest
// request, totals, rehydration answers, access changes, and watch rules with their requests.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

// One stored knowledge document: redacted Markdown with its source, hash, counts and scope.
struct BrainDocDto {
  std::string id;
  std::string source_kind;
  std::string source_uri;
  std::string source_machine;
  std::string title;
  std::string mime_or_ext;
  std::string content_blake3;
  // The search's substring fallback matches this text, the title and the source URI. It can be
  // large, so candidates are ordered by id first and their rows read in batches.
  std::string markdown_anonymized;
  std::string pii_session_id;
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
  // scope_allows_doc compares this exactly with "restricted" and "confidential", so it has to be
  // stored in the spelling normalize_brain_sensitivity gives; "Restricted" would count as open.
  std::string sensitivity;
  std::vector<std::string> allowed_role_ids;
  // For a caller with an agent id, a non-empty list here decides alone and the roles are not
  // consulted. With this list empty, a "restricted" document that allows role "r1" is refused to
  // an agent even in role "r1", but given to a caller naming only that role.
  std::vector<std::string> allowed_agent_ids;
  std::vector<std::string> tags;
  std::uint64_t byte_size = 0;
  std::uint64_t indexed_at_ms = 0;
  // Orders the search: newest first without a query, and between equal full-text ranks.
  std::uint64_t updated_at_ms = 0;
  // Compares every field, so two reads differing only in updated_at_ms are unequal.
  friend bool operator==(const BrainDocDto&, const BrainDocDto&) = default;
};
VARMELLO_RECORD(BrainDocDto, JREQ(id), JREQ(source_kind), JREQ(source_uri), JREQ(source_machine),
                JREQ(title), JREQ(mime_or_ext), JREQ(content_blake3), JREQ(markdown_anonymized),
                JREQ(pii_session_id), JREQ(pii_tokens_count), JREQ(secrets_redacted_count),
                JREQ(sensitivity), JREQ(allowed_role_ids), JREQ(allowed_agent_ids), JREQ(tags),
                JREQ(byte_size), JREQ(indexed_at_ms), JREQ(updated_at_ms));

// What an ingesting caller hands the store. `markdown` is the unredacted text; `byte_size` 0
// records the byte length of `markdown`.
struct IngestBrainDocReq {
  std::string source_kind;
  std::string source_uri;
  std::string source_machine;
  std::string title;
  std::string mime_or_ext;
  std::string markdown;
  std::string sensitivity;
  std::vector<std::string> allowed_role_ids;
  std::vector<std::string> allowed_agent_ids;
  std::vector<std::string> tags;
  std::uint64_t byte_size = 0;
  bool force_reindex = false;
};

struct BrainStatsDto {
  std::uint64_t total_docs = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t total_pii_tokens = 0;
  std::uint64_t total_secrets_redacted = 0;
  bool vault_unlocked = false;
  std::map<std::string, std::uint64_t> by_source;
  std::map<std::string, std::uint64_t> by_sensitivity;
};
VARMELLO_RECORD(BrainStatsDto, JREQ(total_docs), JREQ(total_bytes), JREQ(total_pii_tokens),
                JREQ(total_secrets_redacted), JREQ(vault_unlocked), JREQ(by_source),
                JREQ(by_sensitivity));

struct BrainRehydrateResp {
  std::string doc_id;
  std::string rehydrated_markdown;
  bool vault_unlocked = false;
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
};
VARMELLO_RECORD(BrainRehydrateResp, JREQ(doc_id), JREQ(rehydrated_markdown), JREQ(vault_unlocked),
                JREQ(pii_tokens_count), JREQ(secrets_redacted_count));

// A change of a document's access; `tags` absent or null leaves the tags as they are.
struct BrainDocAccessReq {
  std::string sensitivity;
  std::vector<std::string> allowed_role_ids;
  std::vector<std::string> allowed_agent_ids;
  // Optional because a plain list could not tell "leave the tags" from "remove them all"; the two
  // id lists above have no such third state.
  std::optional<std::vector<std::string>> tags;
};
VARMELLO_RECORD(BrainDocAccessReq, JREQ(sensitivity), JDEF(allowed_role_ids),
                JDEF(allowed_agent_ids), JDEF(tags));

struct BrainWatchRuleDto {
  std::string id;
  std::string name;
  std::string source_kind;
  std::string target_path;
  std::uint64_t interval_minutes = 60;
  std::string sensitivity;
  std::vector<std::string> allowed_role_ids;
  std::vector<std::string> allowed_agent_ids;
  bool auto_enrich = false;
  bool enabled = true;
  std::uint64_t last_run_ms = 0;
  std::uint64_t last_ingested_count = 0;
  std::string last_status;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const BrainWatchRuleDto&, const BrainWatchRuleDto&) = default;
};
VARMELLO_RECORD(BrainWatchRuleDto, JREQ(id), JREQ(name), JREQ(source_kind), JREQ(target_path),
                JREQ(interval_minutes), JREQ(sensitivity), JREQ(allowed_role_ids),
                JREQ(allowed_agent_ids), JREQ(auto_enrich), JREQ(enabled), JREQ(last_run_ms),
                JREQ(last_ingested_count), JREQ(last_status), JREQ(created_at_ms),
                JREQ(updated_at_ms));

inline std::string default_watch_kind() { return "folder"; }
// The same level normalize_brain_sensitivity falls back to, for example for "secret".
inline std::string default_internal_sens() { return "internal"; }

// Run results and timestamps are left out, so a caller cannot set them through this request.
struct UpsertBrainWatchRuleReq {
  std::optional<std::string> id;
  std::string name;
  std::string source_kind = default_watch_kind();
  std::string target_path;
  // Matches the default in BrainWatchRuleDto; change both together.
  std::uint64_t interval_minutes = 60;
  std::string sensitivity = default_internal_sens();
  std::vector<std::string> allowed_role_ids;
  std::vector<std::string> allowed_agent_ids;
  bool auto_enrich = false;
  bool enabled = true;
};
// Only the name is required: a request with nothing else describes an enabled "folder" rule at 60
// minutes, "internal", with an empty target path.
VARMELLO_RECORD(UpsertBrainWatchRuleReq, JDEF(id), JREQ(name), JDEF(source_kind), JDEF(target_path),
                JDEF(interval_minutes), JDEF(sensitivity), JDEF(allowed_role_ids),
                JDEF(allowed_agent_ids), JDEF(auto_enrich), JDEF(enabled));

// "public", "internal", "restricted" or "confidential" after trimming; anything else
// "internal".
std::string normalize_brain_sensitivity(std::string_view requested);

}  // namespace varmello::vault
