/*
 * Stores documents in `brain_docs` with a searchable copy of each in `brain_docs_fts`, and keeps
 * the two in step by changing both inside one transaction. Ingestion looks a document up by its
 * URI, redacts the text under that document's PII session, writes both rows and reads the result
 * back. The other operations find a document by id or URI, and share the column lists and row
 * mappers in `brain_internal`. The database lock is taken for one stage at a time and let go
 * before a helper that takes it again, so a document can disappear between two stages; the code
 * checks for that where it matters.
 */
#include "vault/knowledge/brain_docs.h"

#include <array>
#include <limits>
#include <string>

#include "base/ids.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "vault/db/record_rows.h"
#include "vault/knowledge/brain_answer_text_internal.h"
#include "vault/knowledge/brain_rows_internal.h"
#include "vault/privacy/pii_sessions.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

// The match is exact once the outer white space is gone: " restricted " gives "restricted", while
// "Confidential" with its capital, a blank or an unknown word gives "internal". Callers store the
// result without a further check.
std::string normalize_brain_sensitivity(std::string_view requested) {
  const std::string_view level = base::trim_white_space(requested);
  for (std::string_view known : {"public", "internal", "restricted", "confidential"}) {
    if (level == known) return std::string(known);
  }
  return "internal";
}

namespace brain_internal {

namespace {
// Given to the row readers below so that a damaged list does not fail the whole row: tags stored
// as `{bad` read as an empty list and the document is still returned.
constexpr std::array<std::string_view, 3> kLenientLists = {"allowed_role_ids", "allowed_agent_ids",
                                                           "tags"};
}  // namespace

namespace {

// `text_column` stands for the text.
std::string columns_of_documents(std::string_view prefix, std::string_view text_column) {
  const std::string p(prefix);
  // `max` with two arguments is SQLite's per-row function, so a stored count of -5 is read as 0.
  // Each computed column needs its alias, since SQLite promises no stable name for an expression
  // without one.
  return p + "id AS id, " + p + "source_kind AS source_kind, " + p + "source_uri AS source_uri, " +
         p + "source_machine AS source_machine, " + p + "title AS title, " + p +
         "mime_or_ext AS mime_or_ext, " + p + "content_blake3 AS content_blake3, " +
         std::string(text_column) + ", " + p + "pii_session_id AS pii_session_id, " + "max(" + p +
         "pii_tokens_count, 0) AS pii_tokens_count, max(" + p +
         "secrets_redacted_count, 0) AS secrets_redacted_count, " + p +
         "sensitivity AS sensitivity, " + p + "allowed_role_ids_json AS allowed_role_ids_json, " +
         p + "allowed_agent_ids_json AS allowed_agent_ids_json, " + p + "tags_json AS tags_json, " +
         "max(" + p + "byte_size, 0) AS byte_size, max(" + p +
         "indexed_at_ms, 0) AS indexed_at_ms, max(" + p + "updated_at_ms, 0) AS updated_at_ms";
}

}  // namespace

// The prefix goes before the source columns but not before the aliases: "d." gives `d.id AS id`,
// so a join yields the same column names as a plain select.
std::string brain_columns(std::string_view prefix) {
  return columns_of_documents(prefix,
                              std::string(prefix) + "markdown_anonymized AS markdown_anonymized");
}

// `text_row` has to stay first, because map_brain_answer_rows reads the row number from column 0.
// The text is named `answer_text` so that the mapper can find it and fill `markdown_anonymized`
// itself.
std::string brain_answer_columns() {
  // The text keeps its place in the row: read in the row's order, the columns after it come
  // from the text's last page instead of a walk through all of its pages.
  return "rowid AS text_row, " + columns_of_documents("", "markdown_anonymized AS answer_text");
}

base::Result<std::vector<BrainDocDto>> map_brain_rows(db::Statement& statement) {
  return db::read_all_rows<BrainDocDto>(statement, kLenientLists);
}

// Expects a statement selected with brain_answer_columns. The shared reader fills the document,
// then the text is taken as a view of the column and passed through answer_text, so the full text
// is not first copied into the row.
base::Result<std::vector<BrainAnswerRow>> map_brain_answer_rows(db::Statement& statement) {
  std::vector<BrainAnswerRow> rows;
  const db::RowReader<BrainDocDto> reader(statement, kLenientLists);
  // Looked up by name once, before the first step, so the position follows the column list if that
  // changes.
  int text_column = -1;
  for (int column = 0; column < statement.column_count(); ++column) {
    if (statement.column_name(column) == "answer_text") text_column = column;
  }
  while (TRY(statement.step())) {
    BrainAnswerRow row{.doc = TRY(reader.read()), .row = TRY(statement.column_int64(0))};
    // A row without readable text is still returned; `text_read` is what tells the caller that the
    // text was taken from this row.
    if (const auto text = statement.column_text_view_if_text(text_column)) {
      row.doc.markdown_anonymized = answer_text(*text);
      row.text_read = true;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace brain_internal

namespace {

using brain_internal::brain_columns;

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Makes the one string that the full-text table's `tags` column holds: {"a", "b"} becomes "a b",
// and no tags become an empty string.
std::string join_tags(const std::vector<std::string>& tags) {
  std::string joined;
  for (const std::string& tag : tags) {
    if (!joined.empty()) joined += ' ';
    joined += tag;
  }
  return joined;
}

base::Error document_gone() { return base::Error::not_found("Dokumentum nem található."); }

// The policy every document is redacted with: secrets and the structured identifiers.
PiiRedactionPolicy document_policy() { return PiiRedactionPolicy{}; }

// What a repeated ingestion needs from the stored row: the id, session and first index time it
// carries over, and the hash it compares.
struct StoredIdentity {
  std::string id;
  std::string pii_session_id;
  std::string content_blake3;
  std::int64_t indexed_at_ms = 0;
};

// Compares the URI as given, so the caller trims it first, as the stored one was. The lock ends
// with this call, which lets ingestion go on to steps that lock again.
base::Result<std::optional<StoredIdentity>> find_by_uri(VaultManager& vault, std::string_view uri) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT id, pii_session_id, content_blake3, indexed_at_ms FROM brain_docs "
      "WHERE source_uri=?1 LIMIT 1"));
  TRY(statement.bind_all(uri));
  if (!TRY(statement.step())) return std::optional<StoredIdentity>();
  return std::optional<StoredIdentity>(StoredIdentity{
      .id = TRY(statement.column_text(0)),
      .pii_session_id = TRY(statement.column_text(1)),
      .content_blake3 = TRY(statement.column_text(2)),
      .indexed_at_ms = TRY(statement.column_int64(3)),
  });
}

}  // namespace

base::Result<BrainDocDto> ingest_brain_document(VaultManager& vault, IngestBrainDocReq request,
                                                AlreadyRedacted already) {
  const std::string title = trimmed(request.title);
  const std::string uri = trimmed(request.source_uri);
  if (title.empty() || uri.empty()) {
    return base::Error::invalid("Brain document requires both title and source_uri");
  }
  const std::uint64_t now = vault.now_ms();
  // Taken from the text as it was given, before redaction, so the same source text compares equal
  // at the next ingestion whatever tokens the redaction puts in.
  const std::string hash = crypto::to_hex(crypto::blake3(std::string_view(request.markdown)));

  auto stored = TRY(find_by_uri(vault, uri));
  if (already.stored_document_only && !stored) return document_gone();
  std::string id;
  std::string session;
  std::uint64_t indexed_at = now;
  // Only the text is compared. A request that changes just the title, tags or access of a stored
  // document gets the old document back unless `force_reindex` is set.
  if (stored && !request.force_reindex && stored->content_blake3 == hash) {
    auto unchanged = TRY(get_brain_doc(vault, stored->id));
    // Empty when the document was deleted after the lookup above; the ingestion then goes on and
    // writes it, under the id and session it had.
    if (unchanged) return std::move(*unchanged);
  }
  if (stored) {
    id = stored->id;
    session = stored->pii_session_id;
    // Clamped before the cast, since -1 would otherwise become the largest unsigned value. Keeping
    // the old time means `indexed_at_ms` tells the first ingestion and `updated_at_ms` the latest.
    indexed_at = static_cast<std::uint64_t>(std::max<std::int64_t>(stored->indexed_at_ms, 0));
  } else {
    id = base::new_prefixed_id("bdoc_");
    session = base::new_prefixed_id("yw_pii_");
  }

  // The redaction takes the database lock itself to store the session's tokens.
  PiiRedactionResult redacted =
      TRY(redact_for_ai(vault, request.markdown, document_policy(), std::string_view(session)));

  const std::string sensitivity = normalize_brain_sensitivity(request.sensitivity);
  const std::string roles = base::json::to_json(request.allowed_role_ids);
  const std::string agents = base::json::to_json(request.allowed_agent_ids);
  const std::string tags = base::json::to_json(request.tags);
  // Zero means that the caller gave no size; the length in bytes of the unredacted text then
  // stands in. A given 7 is stored as 7, whatever the text's length.
  const std::uint64_t byte_size =
      request.byte_size != 0 ? request.byte_size : request.markdown.size();
  {
    // The lock is declared before the transaction, so an early return rolls back while the lock is
    // still held. The block ends before get_brain_doc takes the lock again.
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    // One transaction: a reader never sees the document row without its full-text row. It is
    // rolled back when a statement or the commit itself fails, so the shared connection is
    // never left inside it (holding the write lock, with a document no one committed).
    db::Transaction transaction = TRY(db::Transaction::begin(connection));
    // Asked again under the lock that covers the write, because the document found earlier may
    // have been deleted while the text was being redacted.
    if (already.stored_document_only &&
        TRY(connection.query_int64("SELECT COUNT(*) FROM brain_docs WHERE id=?1", id)) == 0) {
      return document_gone();
    }
    // A replaced row is deleted and inserted anew, so a column left out of this list would fall
    // back to its default instead of keeping its value. The counts add up: 3 tokens carried in
    // `already` and 1 found now are stored as 4.
    TRY(connection.execute(
        "INSERT OR REPLACE INTO brain_docs (id, source_kind, source_uri, source_machine, title, "
        "mime_or_ext, content_blake3, markdown_anonymized, pii_session_id, pii_tokens_count, "
        "secrets_redacted_count, sensitivity, allowed_role_ids_json, allowed_agent_ids_json, "
        "tags_json, byte_size, indexed_at_ms, updated_at_ms) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
        id, trimmed(request.source_kind), uri, trimmed(request.source_machine), title,
        trimmed(request.mime_or_ext), hash, redacted.redacted_text, session,
        already.pii_tokens_count + redacted.pii_tokens_count,
        already.secrets_redacted_count + redacted.secrets_redacted_count, sensitivity, roles,
        agents, tags, byte_size, indexed_at, now));
    // `doc_id` is not indexed: the delete scans the full-text table, so a new document,
    // which has no full-text row yet, skips it (ingesting many files stays linear).
    if (stored) TRY(connection.execute("DELETE FROM brain_docs_fts WHERE doc_id=?1", id));
    TRY(connection.execute(
        "INSERT INTO brain_docs_fts (doc_id, title, markdown_anonymized, tags, source_uri) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        id, title, redacted.redacted_text, join_tags(request.tags), uri));
    TRY(transaction.commit());
  }
  // Read back so that the caller gets the row as stored, trimmed and normalized. The lock was free
  // in between, so a deletion at that moment ends in the error below.
  auto fresh = TRY(get_brain_doc(vault, id));
  if (!fresh) return base::Error::internal("Failed to fetch freshly indexed Ysmerwood document");
  return std::move(*fresh);
}

base::Result<std::optional<BrainDocDto>> get_brain_doc(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement =
      TRY(lock.connection().prepare("SELECT " + brain_columns() + " FROM brain_docs WHERE id=?1"));
  TRY(statement.bind_all(id));
  auto rows = TRY(brain_internal::map_brain_rows(statement));
  if (rows.empty()) return std::optional<BrainDocDto>();
  return std::optional<BrainDocDto>(std::move(rows.front()));
}

base::Result<std::optional<StoredBrainDocStamp>> find_brain_doc_stamp(VaultManager& vault,
                                                                      std::string_view source_uri) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // Being per-row and not an aggregate, these `max` calls give no row for an unknown URI, which
  // the step below turns into an empty result. They also keep negatives out of the unsigned casts.
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT max(byte_size, 0), max(updated_at_ms, 0), max(pii_tokens_count, 0), "
      "max(secrets_redacted_count, 0) FROM brain_docs WHERE source_uri=?1 LIMIT 1"));
  TRY(statement.bind_all(trimmed(source_uri)));
  if (!TRY(statement.step())) return std::optional<StoredBrainDocStamp>();
  return std::optional<StoredBrainDocStamp>(StoredBrainDocStamp{
      .byte_size = static_cast<std::uint64_t>(TRY(statement.column_int64(0))),
      .updated_at_ms = static_cast<std::uint64_t>(TRY(statement.column_int64(1))),
      .pii_tokens_count = static_cast<std::uint64_t>(TRY(statement.column_int64(2))),
      .secrets_redacted_count = static_cast<std::uint64_t>(TRY(statement.column_int64(3))),
  });
}

base::Result<bool> delete_brain_doc(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // One transaction: a document whose full-text row cannot be deleted stays whole, rather than
  // gone while its text stays behind in the index.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  TRY(connection.execute("DELETE FROM brain_docs WHERE id=?1", id));
  // Read before the next statement, which would replace the count with its own.
  const bool removed = connection.changes() > 0;
  // Runs even when no document was removed, so a full-text row left without its document is
  // cleared too.
  TRY(connection.execute("DELETE FROM brain_docs_fts WHERE doc_id=?1", id));
  TRY(transaction.commit());
  return removed;
}

base::Result<BrainStatsDto> brain_stats(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  BrainStatsDto stats{.vault_unlocked = vault.is_unlocked()};
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT source_kind, sensitivity, byte_size, pii_tokens_count, secrets_redacted_count "
      "FROM brain_docs"));
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Counts a negative stored value as zero, as the column lists do, so that one bad row cannot
  // blow up a total.
  const auto positive = [](std::int64_t v) { return static_cast<std::uint64_t>(v < 0 ? 0 : v); };
  while (TRY(statement.step())) {
    ++stats.total_docs;
    const std::uint64_t bytes = positive(TRY(statement.column_int64(2)));
    // Stops at the maximum instead of wrapping round. The room left is compared first, because the
    // sum itself could overflow: with 3 left, adding 10 gives `kMax`.
    stats.total_bytes = bytes > kMax - stats.total_bytes ? kMax : stats.total_bytes + bytes;
    stats.total_pii_tokens += positive(TRY(statement.column_int64(3)));
    stats.total_secrets_redacted += positive(TRY(statement.column_int64(4)));
    ++stats.by_source[TRY(statement.column_text(0))];
    ++stats.by_sensitivity[TRY(statement.column_text(1))];
  }
  return stats;
}

base::Result<std::optional<BrainRehydrateResp>> rehydrate_brain_doc(VaultManager& vault,
                                                                    std::string_view id) {
  auto doc = TRY(get_brain_doc(vault, id));
  if (!doc) return std::optional<BrainRehydrateResp>();
  // The document's own session is passed along, since its tokens were stored under that one at
  // ingestion.
  std::string text =
      rehydrate_from_ai(vault, doc->markdown_anonymized, {}, std::string_view(doc->pii_session_id));
  return std::optional<BrainRehydrateResp>(BrainRehydrateResp{
      .doc_id = doc->id,
      .rehydrated_markdown = std::move(text),
      .vault_unlocked = vault.is_unlocked(),
      .pii_tokens_count = doc->pii_tokens_count,
      .secrets_redacted_count = doc->secrets_redacted_count,
  });
}

// Replaces the access settings as a whole: an empty role or agent list in the request clears the
// stored one, and an unknown sensitivity becomes "internal". An unknown id gives an empty result,
// not an error.
base::Result<std::optional<BrainDocDto>> update_brain_doc_access(VaultManager& vault,
                                                                 std::string_view id,
                                                                 const BrainDocAccessReq& request) {
  const std::uint64_t now = vault.now_ms();
  const std::string sensitivity = normalize_brain_sensitivity(request.sensitivity);
  const std::string roles = base::json::to_json(request.allowed_role_ids);
  const std::string agents = base::json::to_json(request.allowed_agent_ids);
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    // Absent tags leave the stored ones alone, while a list that is present but empty clears them.
    // Without tags a single statement does the work, which SQLite applies whole or not at all, and
    // the full-text row needs no change.
    if (!request.tags) {
      TRY(
          connection.execute("UPDATE brain_docs SET sensitivity=?1, allowed_role_ids_json=?2, "
                             "allowed_agent_ids_json=?3, updated_at_ms=?4 WHERE id=?5",
                             sensitivity, roles, agents, now, id));
      // SQLite counts the rows matched, even if their values stay the same, so zero means that no
      // document has this id.
      if (connection.changes() == 0) return std::optional<BrainDocDto>();
    } else {
      // One transaction: new tags go into the document and its full-text row together, so a
      // search by tag never disagrees with the tags the document shows.
      db::Transaction transaction = TRY(db::Transaction::begin(connection));
      TRY(connection.execute(
          "UPDATE brain_docs SET sensitivity=?1, allowed_role_ids_json=?2, "
          "allowed_agent_ids_json=?3, tags_json=?4, updated_at_ms=?5 WHERE id=?6",
          sensitivity, roles, agents, base::json::to_json(*request.tags), now, id));
      // Checked before the full-text update changes the count. Returning here drops the
      // transaction uncommitted, with nothing written.
      if (connection.changes() == 0) return std::optional<BrainDocDto>();
      TRY(connection.execute("UPDATE brain_docs_fts SET tags=?1 WHERE doc_id=?2",
                             join_tags(*request.tags), id));
      TRY(transaction.commit());
    }
  }
  // Called after the block above has let the lock go, since get_brain_doc takes it itself.
  return get_brain_doc(vault, id);
}

}  // namespace varmello::vault
