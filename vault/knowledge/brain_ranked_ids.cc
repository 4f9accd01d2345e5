#include "vault/knowledge/brain_ranked_internal.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "vault/knowledge/brain_readers_internal.h"

namespace varmello::vault::brain_internal {
namespace {

// An index of fewer full-text rows, or a query of fewer matches, is ranked on the calling
// thread alone: starting the readers costs more than ranking a few documents.
constexpr std::int64_t kRowsRankedInParts = 256;
constexpr std::int64_t kMatchesRankedInParts = 64;

// The rank of every match of `expression` among the full-text rows `first` to `last`, in row
// order. FTS5 sorting by rank on its own costs about as much again as the ranking (it keeps each
// match's position lists for the sort); a sort of the numbers here costs nothing beside it.
base::Result<std::vector<RankedRow>> rank_rows(db::Connection& connection,
                                               const std::string& expression, std::int64_t first,
                                               std::int64_t last) {
  db::Statement ranked = TRY(connection.prepare(
      "SELECT rowid, rank FROM brain_docs_fts WHERE brain_docs_fts MATCH ?1 AND rowid BETWEEN ?2 "
      "AND ?3 ORDER BY rowid"));
  std::vector<RankedRow> rows;
  if (!ranked.bind(1, expression)) return rows;
  TRY(ranked.bind(2, first));
  TRY(ranked.bind(3, last));
  while (TRY(ranked.step())) {
    rows.push_back({TRY(ranked.column_double(1)), TRY(ranked.column_int64(0))});
  }
  return rows;
}

// How a query is ranked: as one expression, or (for phrases joined by AND whose matches are
// mostly the same rows) phrase by phrase. bm25 adds up one term per phrase, in phrase order, and
// each term depends only on its phrase, the row and the whole index, so the sum of the phrases'
// own ranks, added in the same order, is the very number the whole query ranks a row with;
// ranking one phrase at a time spares FTS5 merging the phrases' positions of every row.
struct RankPlan {
  std::vector<std::string> queries;  // one expression, or one per phrase
};

base::Result<std::vector<RankedRow>> rank_planned_rows(db::Connection& connection,
                                                       const RankPlan& plan, std::int64_t first,
                                                       std::int64_t last) {
  std::vector<RankedRow> rows = TRY(rank_rows(connection, plan.queries.front(), first, last));
  for (std::size_t i = 1; i < plan.queries.size() && !rows.empty(); ++i) {
    const std::vector<RankedRow> phrase = TRY(rank_rows(connection, plan.queries[i], first, last));
    // The rows holding every phrase so far, their ranks added up in phrase order.
    std::vector<RankedRow> both;
    std::size_t j = 0;
    for (const RankedRow& row : rows) {
      while (j < phrase.size() && phrase[j].row < row.row) ++j;
      if (j < phrase.size() && phrase[j].row == row.row)
        both.push_back({row.rank + phrase[j].rank, row.row});
    }
    rows = std::move(both);
  }
  return rows;
}

// The phrases of `expression` (as sanitize_fts_query writes it, each quoted, perhaps with "*",
// joined by " AND "), none when it is not such a list.
std::optional<std::vector<std::string>> and_phrases(const std::string& expression) {
  std::vector<std::string> phrases;
  std::size_t at = 0;
  while (true) {
    if (at >= expression.size() || expression[at] != '"') return std::nullopt;
    const std::size_t close = expression.find('"', at + 1);
    if (close == std::string::npos) return std::nullopt;
    std::size_t end = close + 1;
    if (end < expression.size() && expression[end] == '*') ++end;
    phrases.push_back(expression.substr(at, end - at));
    if (end == expression.size()) return phrases;
    if (expression.compare(end, 5, " AND ") != 0) return std::nullopt;
    at = end + 5;
  }
}

base::Result<std::int64_t> count_matches(db::Connection& connection,
                                         const std::string& expression) {
  db::Statement matching =
      TRY(connection.prepare("SELECT count(*) FROM brain_docs_fts WHERE brain_docs_fts MATCH ?1"));
  if (!matching.bind(1, expression)) return 0;
  if (!TRY(matching.step())) return 0;
  return TRY(matching.column_int64(0));
}

// Phrase by phrase when every phrase is a whole word (counted from its list alone, without
// merging a prefix's) matching at most 1.3 times the rows of the whole query, so that ranking
// each phrase's rows costs less than the merge of their positions in the query's rows.
base::Result<RankPlan> plan_ranking(db::Connection& connection, const std::string& expression,
                                    std::int64_t matches) {
  RankPlan whole{.queries = {expression}};
  const auto phrases = and_phrases(expression);
  if (!phrases || phrases->size() < 2 || matches == 0) return whole;
  for (const std::string& phrase : *phrases) {
    if (phrase.ends_with('*')) return whole;
  }
  for (const std::string& phrase : *phrases) {
    if (TRY(count_matches(connection, phrase)) * 10 > matches * 13) return whole;
  }
  return RankPlan{.queries = *phrases};
}

// Whether `expression` matches `count` rows or more, found without ranking them.
base::Result<bool> matches_at_least(db::Connection& connection, const std::string& expression,
                                    std::int64_t count) {
  db::Statement matching = TRY(connection.prepare(
      "SELECT count(*) FROM (SELECT rowid FROM brain_docs_fts WHERE brain_docs_fts MATCH ?1 "
      "LIMIT ?2)"));
  if (!matching.bind(1, expression)) return false;
  TRY(matching.bind(2, count));
  if (!TRY(matching.step())) return false;
  return TRY(matching.column_int64(0)) >= count;
}

// Every match ranked, best first and equal ranks in row order (the order FTS5's own sort by rank
// hands them out in). A large index is cut into ranges of rows ranked at once, one on this
// connection and the others on readers that see the same state of the index; the ranks do not
// depend on the range (the statistics are the whole index's).
base::Result<std::vector<RankedRow>> rank_every_match(db::Connection& connection,
                                                      const std::filesystem::path& vault_dir,
                                                      const std::string& expression) {
  db::Statement bounds = TRY(connection.prepare(
      "SELECT ifnull(min(id), 0), ifnull(max(id), -1) FROM brain_docs_fts_content"));
  if (!TRY(bounds.step())) return std::vector<RankedRow>();
  const std::int64_t first = TRY(bounds.column_int64(0));
  const std::int64_t last = TRY(bounds.column_int64(1));
  const auto phrases = and_phrases(expression);
  const bool whole_words =
      phrases && std::none_of(phrases->begin(), phrases->end(),
                              [](const std::string& phrase) { return phrase.ends_with('*'); });
  // A query of whole words is counted from their lists; a prefix's merge is paid only once.
  const std::int64_t matches =
      whole_words ? TRY(count_matches(connection, expression))
                  : (TRY(matches_at_least(connection, expression, kMatchesRankedInParts))
                         ? kMatchesRankedInParts
                         : 0);
  const RankPlan plan = TRY(plan_ranking(connection, expression, matches));
  std::size_t parts = 1;
  std::optional<BrainReaders> readers;
  if (last - first + 1 >= kRowsRankedInParts && brain_search_threads() > 1 &&
      matches >= kMatchesRankedInParts) {
    readers.emplace(BrainReaders::borrow(vault_dir, TRY(brain_index_state(connection)),
                                         brain_search_threads() - 1));
    parts = 1 + readers->size();
  }
  const std::int64_t span = last - first + 1;
  const auto part_first = [&](std::size_t part) {
    return first +
           static_cast<std::int64_t>(static_cast<__int128>(span) * static_cast<std::int64_t>(part) /
                                     static_cast<std::int64_t>(parts));
  };
  std::vector<std::optional<base::Result<std::vector<RankedRow>>>> ranked(parts);
  run_brain_parts(parts, [&](std::size_t part) {
    db::Connection& reader = part == 0 ? connection : readers->at(part - 1);
    ranked[part].emplace(
        rank_planned_rows(reader, plan, part_first(part), part_first(part + 1) - 1));
  });
  std::vector<RankedRow> rows;
  for (std::size_t part = 0; part < parts; ++part) {
    auto& found = *ranked[part];
    // A reader that failed is asked again on this connection, which gives the answer its error.
    if (!found && part > 0) {
      found = rank_planned_rows(connection, plan, part_first(part), part_first(part + 1) - 1);
    }
    if (!found) return std::move(found).error();
    rows.insert(rows.end(), found->begin(), found->end());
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

base::Result<RankedIds> RankedIds::rank(db::Connection& connection,
                                        const std::filesystem::path& vault_dir,
                                        const std::string& expression, std::size_t limit) {
  RankedIds ranked;
  ranked.rows_ = TRY(rank_every_match(connection, vault_dir, expression));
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
