#include "vault/knowledge/brain_search.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>

#include "base/text.h"
#include "vault/db/fts_prefix_query.h"
#include "vault/db/record_rows.h"
#include "vault/knowledge/brain_ranked_internal.h"
#include "vault/knowledge/brain_readers_internal.h"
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
  // The full-text candidates, taken as the filters need them (instead of `ids`).
  std::optional<brain_internal::RankedIds> ranked;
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
      const std::string whole =
          TRY(brain_internal::whole_words_where_no_longer_word(connection, *expression));
      auto ranked = TRY(brain_internal::RankedIds::rank(connection, whole, kCandidateLimit));
      if (TRY(ranked.any_left(connection))) return Candidates{.ranked = std::move(ranked)};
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

// The substring check of a batch smaller than this, or of a vault of fewer documents (made so
// far), runs on this connection alone: starting the readers costs more than checking a few texts.
constexpr std::size_t kRowsReadInParts = 32;
constexpr std::int64_t kDocumentsReadInParts = 256;

// The documents of `ids` in their order, none where one is gone; each text copied into the
// answer by answer_text. A text that is not stored as text is read with its whole row, which
// gives the error a row read for the store gives.
base::Result<std::vector<std::optional<BrainDocDto>>> read_rows_with_texts(
    db::Connection& connection, std::span<const std::string> ids) {
  db::Statement row = TRY(connection.prepare("SELECT " + brain_internal::brain_answer_columns() +
                                             " FROM brain_docs WHERE id=?1"));
  std::optional<db::Statement> whole_row;
  std::vector<std::optional<BrainDocDto>> rows;
  rows.reserve(ids.size());
  for (const std::string& id : ids) {
    TRY(row.reset());
    TRY(row.bind(1, id));
    auto docs = TRY(brain_internal::map_brain_answer_rows(row));
    if (docs.empty()) {
      rows.emplace_back();
      continue;
    }
    if (docs.front().text_read) {
      rows.emplace_back(std::move(docs.front().doc));
      continue;
    }
    if (!whole_row) {
      whole_row.emplace(TRY(connection.prepare("SELECT " + brain_internal::brain_columns() +
                                               " FROM brain_docs WHERE rowid=?1")));
    }
    TRY(whole_row->reset());
    TRY(whole_row->bind(1, docs.front().row));
    auto whole = TRY(brain_internal::map_brain_rows(*whole_row));
    if (whole.empty()) {
      rows.emplace_back();
    } else {
      rows.emplace_back(std::move(whole.front()));
    }
  }
  return rows;
}

// The documents of `ids` in their order, each checked against the LIKE `pattern` when one is
// given: none where the document is gone or does not hold it.
base::Result<std::vector<std::optional<BrainDocDto>>> read_rows(db::Connection& connection,
                                                                std::span<const std::string> ids,
                                                                const std::string& pattern) {
  if (pattern.empty()) return read_rows_with_texts(connection, ids);
  db::Statement row =
      TRY(connection.prepare("SELECT " + brain_internal::brain_columns() +
                             " FROM brain_docs WHERE id=?1 AND " + substring_condition("?2")));
  std::vector<std::optional<BrainDocDto>> rows;
  rows.reserve(ids.size());
  for (const std::string& id : ids) {
    TRY(row.reset());
    TRY(row.bind(1, id));
    TRY(row.bind(2, pattern));
    auto docs = TRY(brain_internal::map_brain_rows(row));
    if (docs.empty()) {
      rows.emplace_back();
    } else {
      rows.emplace_back(std::move(docs.front()));
    }
  }
  return rows;
}

// read_rows with the ids cut into consecutive parts, one read on this connection and one on
// each reader, at once.
base::Result<std::vector<std::optional<BrainDocDto>>> read_rows_in_parts(
    db::Connection& connection, brain_internal::BrainReaders* readers,
    std::span<const std::string> ids, const std::string& pattern) {
  const std::size_t parts =
      readers == nullptr || ids.size() < kRowsReadInParts ? 1 : 1 + readers->size();
  if (parts == 1) return read_rows(connection, ids, pattern);
  const auto part_ids = [&](std::size_t part) {
    const std::size_t begin = ids.size() * part / parts;
    return ids.subspan(begin, ids.size() * (part + 1) / parts - begin);
  };
  std::vector<std::optional<base::Result<std::vector<std::optional<BrainDocDto>>>>> read(parts);
  brain_internal::run_brain_parts(parts, [&](std::size_t part) {
    read[part].emplace(
        read_rows(part == 0 ? connection : readers->at(part - 1), part_ids(part), pattern));
  });
  std::vector<std::optional<BrainDocDto>> rows;
  rows.reserve(ids.size());
  for (std::size_t part = 0; part < parts; ++part) {
    auto& found = *read[part];
    // A reader that failed is asked again on this connection, which gives the answer its error.
    if (!found && part > 0) found = read_rows(connection, part_ids(part), pattern);
    if (!found) return std::move(found).error();
    for (auto& doc : *found) rows.push_back(std::move(doc));
  }
  return rows;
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
  if (candidates.ids.empty() && !candidates.ranked) {
    for (BrainDocDto& doc : candidates.docs) {
      if (kept.size() >= wanted) break;
      if (keep(doc)) kept.push_back(std::move(doc));
    }
    return kept;
  }
  // The rows are read in batches of as many as the answer still needs, in result order (each
  // row carries a whole text). The substring check of a large batch runs in parts on readers
  // beside this connection: lower-casing the texts is the work there. Rows read without it are
  // read here alone: on several threads they took as long, the time going to the kernel's
  // faults on the answer's fresh memory, at more CPU time.
  std::optional<brain_internal::BrainReaders> readers;
  const bool checked = !candidates.substring_pattern.empty();
  std::size_t next = 0;
  std::size_t matched = 0;  // documents that hold the substring, at most the candidate limit
  while (kept.size() < wanted && matched < kCandidateLimit) {
    const std::size_t count = wanted - kept.size();
    std::vector<std::string> taken;
    std::span<const std::string> batch;
    if (candidates.ranked) {
      taken = TRY(candidates.ranked->take(connection, count));
      batch = taken;
    } else {
      batch =
          std::span(candidates.ids).subspan(next, std::min(candidates.ids.size() - next, count));
      next += batch.size();
    }
    if (batch.empty()) break;
    if (checked && !readers && batch.size() >= kRowsReadInParts &&
        brain_internal::brain_search_threads() > 1 &&
        TRY(connection.query_int64("SELECT ifnull(max(rowid), 0) FROM brain_docs")) >=
            kDocumentsReadInParts) {
      readers.emplace(brain_internal::BrainReaders::borrow(
          vault.vault_dir(), TRY(brain_internal::brain_index_state(connection)),
          brain_internal::brain_search_threads() - 1));
    }
    auto rows = TRY(read_rows_in_parts(connection, readers ? &*readers : nullptr, batch,
                                       candidates.substring_pattern));
    for (std::optional<BrainDocDto>& doc : rows) {
      if (kept.size() >= wanted || matched >= kCandidateLimit) break;
      if (!doc) continue;
      ++matched;
      if (keep(*doc)) kept.push_back(std::move(*doc));
    }
  }
  return kept;
}

}  // namespace varmello::vault
