#pragma once
// The full-text candidates of the knowledge search in their ranked order.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::brain_internal {

// A full-text match: its rank (bm25, lower is better) and its row of the full-text table.
struct RankedRow {
  double rank;
  std::int64_t row;
};

// The document of a full-text row and its update time: the document id is the first column of
// the table's content rows, read without their text, and the update time comes from the covering
// index. Both statements are prepared once for every row looked up.
class DocumentLookup {
 public:
  static base::Result<DocumentLookup> prepare(db::Connection& connection);
  // The update time and the id; none when the row's document is gone.
  base::Result<std::optional<std::pair<std::int64_t, std::string>>> find(std::int64_t row);

 private:
  DocumentLookup(db::Statement doc_id, db::Statement updated)
      : doc_id_(std::move(doc_id)), updated_(std::move(updated)) {}
  db::Statement doc_id_;
  db::Statement updated_;
};

// The documents matching a full-text expression (as sanitize_fts_query writes it) in result
// order: best rank (bm25) first, equal ranks newest first, then in the order of their full-text
// rows; full-text rows without their document skipped; at most the limit. Every match is ranked
// at once (brain_bm25_internal.h); the documents are looked up rank by rank as they are taken, so
// a search that needs the first 100 looks up no more than the ranks those 100 have.
class RankedIds {
 public:
  static base::Result<RankedIds> rank(db::Connection& connection, const std::string& expression,
                                      std::size_t limit);

  // The next `count` documents or fewer; none when every one was taken. `connection` is the one
  // `rank` was given, under the same lock.
  base::Result<std::vector<std::string>> take(db::Connection& connection, std::size_t count);
  // Whether a document is left to take.
  base::Result<bool> any_left(db::Connection& connection);

 private:
  RankedIds() = default;
  base::Result<void> look_up_next_rank(db::Connection& connection);

  std::vector<RankedRow> rows_;      // every match, best first, equal ranks in row order
  std::size_t next_row_ = 0;         // the first row not looked up
  std::deque<std::string> pending_;  // looked up, not taken yet
  std::size_t left_ = 0;             // how many more may be taken
  std::optional<DocumentLookup> lookup_;
};

// `expression` with each prefix phrase of one word of ASCII letters and digits written as the
// whole word when the index holds no longer word starting with it: it matches the same rows
// with the same ranks, without merging the lists of every word the prefix could start.
base::Result<std::string> whole_words_where_no_longer_word(db::Connection& connection,
                                                           const std::string& expression);

}  // namespace varmello::vault::brain_internal
