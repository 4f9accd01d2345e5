#include "vault/knowledge/brain_search.h"

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "vault/db/fts_prefix_query.h"
#include "vault/db/record_rows.h"
#include "vault/knowledge/brain_rows_internal.h"
#include "vault/knowledge/brain_substring_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// The database never hands more candidates than this to the filters.
constexpr std::size_t kCandidateLimit = 400;

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view value = base::trim_white_space(*text);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> filter_value(const std::optional<std::string>& text) {
  auto value = trimmed_or_none(text);
  if (value && *value == "all") return std::nullopt;
  return value;
}

base::Result<std::vector<BrainDocDto>> read_candidates(db::Connection& connection,
                                                       std::string_view sql,
                                                       std::string_view parameter) {
  db::Statement statement = TRY(connection.prepare(sql));
  if (!parameter.empty() && !statement.bind(1, parameter)) return std::vector<BrainDocDto>();
  return brain_internal::map_brain_rows(statement);
}

// The ids of the candidates in result order. Reading ids first keeps the ordering off the
// document rows: each row carries a whole text on overflow pages.
base::Result<std::vector<std::string>> read_candidate_ids(db::Connection& connection,
                                                          std::string_view sql,
                                                          std::string_view parameter) {
  db::Statement statement = TRY(connection.prepare(sql));
  std::vector<std::string> ids;
  if (!parameter.empty() && !statement.bind(1, parameter)) return ids;
  while (TRY(statement.step())) ids.push_back(TRY(statement.column_text(0)));
  return ids;
}

// The full-text candidates: best rank first, equal ranks newest first, documents only.
//
// FTS5 sorts by rank on its own when rank is the only order, reading nothing but its index;
// a join ordered by rank and update time instead made SQLite read every match's row of the
// full-text table, which holds a whole copy of the text. So the ranks come alone, and only
// the rows that can make the first 400 (the ties of the 400th included) are looked up: the
// document id is the first column of the table's content rows, read without their text, and
// the update time comes from the covering index.
base::Result<std::vector<std::string>> read_ranked_ids(db::Connection& connection,
                                                       const std::string& expression) {
  db::Statement ranked = TRY(connection.prepare(
      "SELECT rowid, rank FROM brain_docs_fts WHERE brain_docs_fts MATCH ?1 ORDER BY rank"));
  if (!ranked.bind(1, expression)) return std::vector<std::string>();
  db::Statement doc_id =
      TRY(connection.prepare("SELECT c0 FROM brain_docs_fts_content WHERE id=?1"));
  db::Statement updated = TRY(connection.prepare(
      "SELECT updated_at_ms FROM brain_docs INDEXED BY idx_brain_docs_id_updated WHERE id=?1"));
  struct Ranked {
    double rank;
    std::int64_t updated_at_ms;
    std::string id;
  };
  std::vector<Ranked> found;
  while (TRY(ranked.step())) {
    const double rank = TRY(ranked.column_double(1));
    if (found.size() >= kCandidateLimit && rank != found[kCandidateLimit - 1].rank) break;
    TRY(doc_id.reset());
    TRY(doc_id.bind_all(TRY(ranked.column_int64(0))));
    if (!TRY(doc_id.step())) continue;
    std::string id = TRY(doc_id.column_text(0));
    TRY(updated.reset());
    TRY(updated.bind_all(id));
    if (!TRY(updated.step())) continue;  // a full-text row whose document is gone
    found.push_back({rank, TRY(updated.column_int64(0)), std::move(id)});
  }
  std::stable_sort(found.begin(), found.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.updated_at_ms > b.updated_at_ms;
  });
  if (found.size() > kCandidateLimit) found.resize(kCandidateLimit);
  std::vector<std::string> ids;
  ids.reserve(found.size());
  for (Ranked& row : found) ids.push_back(std::move(row.id));
  return ids;
}

// The condition of the substring fallback on one document, its pattern the parameter `pattern`.
std::string substring_condition(std::string_view pattern) {
  const std::string like = std::string(" LIKE ") + std::string(pattern);
  return "(unicode_lower(title)" + like + " OR unicode_lower(markdown_anonymized)" + like +
         " OR unicode_lower(source_uri)" + like + ")";
}

struct Candidates {
  std::vector<std::string> ids;   // read row by row, as the filters need them
  std::vector<BrainDocDto> docs;  // the substring fallback's rows when every text was checked
  // The substring fallback's LIKE pattern when `ids` are documents that may hold it; each is
  // checked as it is read, newest first.
  std::string substring_pattern;
};

base::Result<Candidates> collect_ids(db::Connection& connection,
                                     const std::filesystem::path& vault_dir,
                                     const std::optional<std::string>& query) {
  const std::string limit = " LIMIT " + std::to_string(kCandidateLimit);
  if (!query) {
    return Candidates{
        .ids = TRY(read_candidate_ids(connection,
                                      "SELECT id FROM brain_docs INDEXED BY idx_brain_docs_updated "
                                      "ORDER BY updated_at_ms DESC" +
                                          limit,
                                      ""))};
  }
  if (auto expression = sanitize_fts_query(*query)) {
    if (TRY(brain_internal::index_may_hold_words(connection, vault_dir, *query))) {
      auto ids = TRY(read_ranked_ids(connection, *expression));
      if (!ids.empty()) return Candidates{.ids = std::move(ids)};
    }
  }
  // The whole query as one substring; its own "%" and "_" stay wildcards. The stored texts are
  // lower-cased by the same full Unicode rules as the query, or a capital "Á" in a title would
  // never match the "á" the query became.
  const std::string lowered = base::unicode_lowercase(*query);
  const std::string pattern = "%" + lowered + "%";
  auto narrowed = TRY(brain_internal::substring_candidate_ids(connection, vault_dir, lowered));
  if (narrowed) return Candidates{.ids = std::move(*narrowed), .substring_pattern = pattern};
  return Candidates{.docs = TRY(read_candidates(
                        connection,
                        "SELECT " + brain_internal::brain_columns() + " FROM brain_docs WHERE " +
                            substring_condition("?1") + " ORDER BY updated_at_ms DESC" + limit,
                        pattern))};
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::optional<std::string> sanitize_fts_query(std::string_view query) {
  return db::fts_prefix_query(query);
}

bool scope_allows_doc(const BrainDocDto& doc, const std::optional<std::string>& agent_id,
                      const std::optional<std::string>& role_id) {
  const auto agent = trimmed_or_none(agent_id);
  const auto role = trimmed_or_none(role_id);
  if (!agent && !role) return true;
  const bool sensitive = doc.sensitivity == "restricted" || doc.sensitivity == "confidential";
  if (agent && !doc.allowed_agent_ids.empty()) return contains(doc.allowed_agent_ids, *agent);
  if (agent && sensitive) return false;
  if (role) {
    if (!doc.allowed_role_ids.empty()) return contains(doc.allowed_role_ids, *role);
    return !sensitive;
  }
  return true;  // an agent without a role, an open document that is not sensitive
}

base::Result<std::vector<BrainDocDto>> search_brain_docs(
    VaultManager& vault, std::optional<std::string> query, std::optional<std::string> source_kind,
    std::optional<std::string> sensitivity, std::optional<std::string> agent_id,
    std::optional<std::string> role_id, std::uint64_t limit) {
  const std::size_t wanted =
      limit == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(limit, 500));
  const auto text = trimmed_or_none(query);
  const auto kind = filter_value(source_kind);
  const auto level = filter_value(sensitivity);
  const auto keep = [&](const BrainDocDto& doc) {
    if (kind && doc.source_kind != *kind) return false;
    if (level && doc.sensitivity != *level) return false;
    return scope_allows_doc(doc, agent_id, role_id);
  };
  std::vector<BrainDocDto> kept;
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  Candidates candidates = TRY(collect_ids(connection, vault.vault_dir(), text));
  if (candidates.ids.empty()) {
    for (BrainDocDto& doc : candidates.docs) {
      if (kept.size() >= wanted) break;
      if (keep(doc)) kept.push_back(std::move(doc));
    }
    return kept;
  }
  const bool checked = !candidates.substring_pattern.empty();
  db::Statement row = TRY(connection.prepare(
      "SELECT " + brain_internal::brain_columns() + " FROM brain_docs WHERE id=?1" +
      (checked ? " AND " + substring_condition("?2") : std::string())));
  std::size_t matched = 0;  // documents that hold the substring, at most the candidate limit
  for (const std::string& id : candidates.ids) {
    if (kept.size() >= wanted || matched >= kCandidateLimit) break;
    TRY(row.reset());
    TRY(row.bind(1, id));
    if (checked) TRY(row.bind(2, candidates.substring_pattern));
    auto docs = TRY(brain_internal::map_brain_rows(row));
    if (docs.empty()) continue;
    ++matched;
    if (keep(docs.front())) kept.push_back(std::move(docs.front()));
  }
  return kept;
}

}  // namespace varmello::vault
