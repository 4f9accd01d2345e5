#include "vault/knowledge/brain_ranked_internal.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "vault/knowledge/brain_bm25_internal.h"

namespace varmello::vault::brain_internal {
namespace {

// Every match of `expression` ranked by brain_bm25 (the ranks FTS5's own `rank` gives, without
// merging every phrase's hits of each row into one array first), best first and equal ranks in
// row order: the order FTS5's own sort by rank hands them out in. That sort costs about as much
// again as the ranking (it keeps each match's position lists for the sort); a sort of the
// numbers here costs nothing beside it. One thread ranks them: ranked this way, a common word's
// 1,000 rows took less time on the locked connection, whose cache holds the index's pages, than
// in ranges on readers, whose caches start empty at each search.
base::Result<std::vector<RankedRow>> rank_every_match(db::Connection& connection,
                                                      const std::string& expression) {
  TRY(ensure_brain_bm25(connection));
  db::Statement ranked = TRY(connection.prepare(std::string("SELECT rowid, ") + kBrainRankCall +
                                                " FROM brain_docs_fts WHERE brain_docs_fts MATCH "
                                                "?1 ORDER BY rowid"));
  std::vector<RankedRow> rows;
  if (!ranked.bind(1, expression)) return rows;
  while (TRY(ranked.step())) {
    rows.push_back({TRY(ranked.column_double(1)), TRY(ranked.column_int64(0))});
  }
  std::sort(rows.begin(), rows.end(), [](const RankedRow& a, const RankedRow& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.row < b.row;
  });
  return rows;
}

// The text inside the quotes of each phrase of `expression`, or none when it is not a list of
// prefix phrases joined by " AND " (sanitize_fts_query's words never hold a quote).
std::optional<std::vector<std::string>> prefix_phrase_words(const std::string& expression) {
  constexpr std::string_view kBetween = "\"* AND \"";
  if (expression.size() < 3 || !expression.starts_with('"') || !expression.ends_with("\"*")) {
    return std::nullopt;
  }
  const std::string_view inner =
      std::string_view(expression).substr(1, expression.size() - 3);  // without `"` and `"*`
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = inner.find(kBetween, start);
    const std::string_view word = inner.substr(start, end - start);
    if (word.find('"') != std::string_view::npos) return std::nullopt;
    words.emplace_back(word);
    if (end == std::string_view::npos) break;
    start = end + kBetween.size();
  }
  return words;
}

}  // namespace

base::Result<std::string> whole_words_where_no_longer_word(db::Connection& connection,
                                                           const std::string& expression) {
  const auto words = prefix_phrase_words(expression);
  if (!words) return expression;
  const bool any_ascii_word = std::any_of(words->begin(), words->end(), [](const std::string& w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), base::is_ascii_alnum);
  });
  if (!any_ascii_word) return expression;
  // One row per position of each word, from the first word at or after the bound: the first row
  // comes without reading the rest of that word's list.
  TRY(
      connection.execute_batch("CREATE VIRTUAL TABLE IF NOT EXISTS temp.brain_docs_fts_instances "
                               "USING fts5vocab(main, brain_docs_fts, instance)"));
  db::Statement longer = TRY(connection.prepare(
      "SELECT 1 FROM temp.brain_docs_fts_instances WHERE term >= ?1 AND term < ?2 LIMIT 1"));
  std::string rewritten;
  for (const std::string& word : *words) {
    if (!rewritten.empty()) rewritten += " AND ";
    bool whole = !word.empty() && std::all_of(word.begin(), word.end(), base::is_ascii_alnum);
    if (whole) {
      // The tokenizer keeps such a word as one token, lower-cased. A longer word starting with
      // it sorts after it and before the word with its last letter raised.
      const std::string token = base::ascii_lowercase(word);
      std::string above = token;
      ++above.back();
      TRY(longer.reset());
      TRY(longer.bind_all(token + '\x01', above));
      whole = !TRY(longer.step());
    }
    rewritten += '"' + word + (whole ? "\"" : "\"*");
  }
  return rewritten;
}

base::Result<RankedIds> RankedIds::rank(db::Connection& connection, const std::string& expression,
                                        std::size_t limit) {
  RankedIds ranked;
  ranked.rows_ = TRY(rank_every_match(connection, expression));
  ranked.left_ = limit;
  return ranked;
}

base::Result<DocumentLookup> DocumentLookup::prepare(db::Connection& connection) {
  return DocumentLookup(
      TRY(connection.prepare("SELECT c0 FROM brain_docs_fts_content WHERE id=?1")),
      TRY(connection.prepare("SELECT updated_at_ms FROM brain_docs INDEXED BY "
                             "idx_brain_docs_id_updated WHERE id=?1")));
}

base::Result<std::optional<std::pair<std::int64_t, std::string>>> DocumentLookup::find(
    std::int64_t row) {
  TRY(doc_id_.reset());
  TRY(doc_id_.bind_all(row));
  if (!TRY(doc_id_.step())) return std::nullopt;
  std::string id = TRY(doc_id_.column_text(0));
  TRY(updated_.reset());
  TRY(updated_.bind_all(id));
  if (!TRY(updated_.step())) return std::nullopt;  // a full-text row whose document is gone
  return std::make_pair(TRY(updated_.column_int64(0)), std::move(id));
}

// The documents of the next rank. Equal ranks go newest first, equal times in row order; rows
// whose document is gone are left out.
base::Result<void> RankedIds::look_up_next_rank(db::Connection& connection) {
  if (!lookup_) lookup_.emplace(TRY(DocumentLookup::prepare(connection)));
  std::vector<std::pair<std::int64_t, std::string>> found;  // update time, id
  const double rank = rows_[next_row_].rank;
  for (; next_row_ < rows_.size() && rows_[next_row_].rank == rank; ++next_row_) {
    auto document = TRY(lookup_->find(rows_[next_row_].row));
    if (document) found.push_back(std::move(*document));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [time, id] : found) pending_.push_back(std::move(id));
  return base::ok();
}

base::Result<bool> RankedIds::any_left(db::Connection& connection) {
  while (pending_.empty() && next_row_ < rows_.size()) TRY(look_up_next_rank(connection));
  return left_ > 0 && !pending_.empty();
}

base::Result<std::vector<std::string>> RankedIds::take(db::Connection& connection,
                                                       std::size_t count) {
  count = std::min(count, left_);
  while (pending_.size() < count && next_row_ < rows_.size()) {
    TRY(look_up_next_rank(connection));
  }
  std::vector<std::string> ids;
  while (ids.size() < count && !pending_.empty()) {
    ids.push_back(std::move(pending_.front()));
    pending_.pop_front();
  }
  left_ -= ids.size();
  return ids;
}

}  // namespace varmello::vault::brain_internal
