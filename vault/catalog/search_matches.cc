#include "vault/catalog/search_matches.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "vault/catalog/raw_statement_internal.h"
#include "vault/catalog/row_page_prefetch_internal.h"
#include "vault/catalog/search_terms_internal.h"
#include "vault/catalog/trigram_list_sizes_internal.h"
#include "vault/db/sqlite.h"

namespace varmello::vault {
namespace {

using internal::prepare_raw;
using internal::RawStatement;
using internal::RowPagePrefetch;

base::Result<void> bind_text(db::Connection& connection, sqlite3_stmt* statement, int index,
                             std::string_view text) {
  if (sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    return base::Error::io(sqlite3_errmsg(connection.handle()));
  }
  return base::ok();
}

base::Result<void> bind_int(db::Connection& connection, sqlite3_stmt* statement, int index,
                            std::int64_t value) {
  if (sqlite3_bind_int64(statement, index, value) != SQLITE_OK) {
    return base::Error::io(sqlite3_errmsg(connection.handle()));
  }
  return base::ok();
}

// The error of a step that ended otherwise than with a row or the statement's end: a damaged
// page, a full disk or a lock is the search's error, never fewer matches.
base::Error step_failure(db::Connection& connection) {
  return base::Error::io(std::string("The catalog could not be read: ") +
                         sqlite3_errmsg(connection.handle()));
}

// Steps `statement` once: whether it brought a row.
base::Result<bool> step_row(db::Connection& connection, sqlite3_stmt* statement) {
  const int code = sqlite3_step(statement);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return step_failure(connection);
}

// The first column of every row; a failing step is the read's error, never fewer rows.
base::Result<std::vector<std::int64_t>> read_row_ids(db::Connection& connection,
                                                     sqlite3_stmt* statement) {
  std::vector<std::int64_t> ids;
  while (TRY(step_row(connection, statement))) ids.push_back(sqlite3_column_int64(statement, 0));
  return ids;
}

// The cut by LIMIT, done in the statement itself: used for a limit of 0, and when neither the
// search index nor the narrow rows can be read.
base::Result<std::vector<std::int64_t>> walk_with_like(db::Connection& connection,
                                                       const std::string& pattern,
                                                       std::int64_t limit) {
  const RawStatement statement = TRY(prepare_raw(
      connection,
      "SELECT rowid FROM entries WHERE rel_path LIKE ?1 AND volume_id IN (SELECT id FROM "
      "volumes) ORDER BY is_dir DESC, size DESC, rowid LIMIT ?2"));
  TRY(bind_text(connection, statement.get(), 1, pattern));
  TRY(bind_int(connection, statement.get(), 2, limit));
  return read_row_ids(connection, statement.get());
}

// The candidates of the search index, in row-id order; nothing when the index's statement
// cannot be prepared (the search goes another way), a failing step the search's error.
base::Result<std::optional<std::vector<std::int64_t>>> index_candidates(db::Connection& connection,
                                                                        const std::string& match) {
  using Candidates = std::optional<std::vector<std::int64_t>>;
  auto statement =
      prepare_raw(connection, "SELECT rowid FROM entries_search WHERE entries_search MATCH ?1");
  if (!statement || !bind_text(connection, statement->get(), 1, match)) return Candidates();
  std::vector<std::int64_t> ids;
  while (TRY(step_row(connection, statement->get()))) {
    ids.push_back(sqlite3_column_int64(statement->get(), 0));
  }
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  return Candidates(std::move(ids));
}

struct Key {
  std::int64_t is_dir = 0;
  std::int64_t size = 0;
  std::int64_t row_id = 0;
};

bool comes_before(const Key& a, const Key& b) {
  if (a.is_dir != b.is_dir) return a.is_dir > b.is_dir;
  if (a.size != b.size) return a.size > b.size;
  return a.row_id < b.row_id;
}

// Checks a candidate: first its narrow row (the lower-cased path against the pattern, and the
// sort key), then, for a match, that the entry is still there on a volume that exists (the
// volumes, a handful, are read once).
class CandidateCheck {
 public:
  static base::Result<CandidateCheck> prepare(db::Connection& connection,
                                              const std::string& pattern) {
    std::vector<std::string> volumes;
    {
      const RawStatement listed = TRY(prepare_raw(connection, "SELECT id FROM volumes"));
      int code = SQLITE_ROW;
      while ((code = sqlite3_step(listed.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(listed.get(), 0) != SQLITE_TEXT) continue;
        volumes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(listed.get(), 0)),
                             static_cast<std::size_t>(sqlite3_column_bytes(listed.get(), 0)));
      }
      if (code != SQLITE_DONE) return base::Error::io(sqlite3_errmsg(connection.handle()));
    }
    std::sort(volumes.begin(), volumes.end());
    RawStatement path = TRY(prepare_raw(
        connection,
        "SELECT is_dir, size FROM entries_search_paths WHERE id = ?1 AND path LIKE ?2"));
    TRY(bind_text(connection, path.get(), 2, pattern));
    RawStatement volume =
        TRY(prepare_raw(connection, "SELECT volume_id FROM entries WHERE rowid = ?1"));
    std::optional<RowPagePrefetch> entries_pages = RowPagePrefetch::open(connection, "entries");
    std::optional<RowPagePrefetch> narrow_pages =
        entries_pages ? entries_pages->for_table(connection, "entries_search_paths") : std::nullopt;
    return CandidateCheck(connection, std::move(path), std::move(volume), std::move(volumes),
                          std::move(entries_pages), std::move(narrow_pages));
  }

  // Asks for the pages of the entries of `row_ids` together, ahead of their volume checks.
  void prefetch_entries(const std::vector<std::int64_t>& row_ids) const {
    if (entries_pages_) entries_pages_->prefetch(row_ids);
  }

  // Asks for the pages of the narrow rows of `row_ids` together, ahead of their checks.
  void prefetch_narrow_rows(const std::vector<std::int64_t>& row_ids) const {
    if (narrow_pages_) narrow_pages_->prefetch(row_ids);
  }

  // The row's sort key when its path matches; a read that fails is the search's error.
  base::Result<std::optional<Key>> path_matches(std::int64_t row_id) {
    sqlite3_stmt* raw = path_.get();
    sqlite3_reset(raw);
    TRY(bind_int(*connection_, raw, 1, row_id));
    if (!TRY(step_row(*connection_, raw))) return std::optional<Key>();
    return std::optional<Key>(
        Key{sqlite3_column_int64(raw, 0), sqlite3_column_int64(raw, 1), row_id});
  }

  // Whether the entry is there and its volume exists; a read that fails is the search's error.
  base::Result<bool> volume_holds(std::int64_t row_id) {
    sqlite3_stmt* raw = volume_.get();
    sqlite3_reset(raw);
    TRY(bind_int(*connection_, raw, 1, row_id));
    if (!TRY(step_row(*connection_, raw))) return false;
    // A volume id that is not text matches no volume, as in the join of the search.
    if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) return false;
    const std::string_view volume(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
    return std::binary_search(volumes_.begin(), volumes_.end(), volume);
  }

  // The matching keys in the search's order, those whose volume is gone left out, at most
  // `limit` (all when negative). Only the rows that come before the cut are looked up, their
  // entries' pages asked for a batch at a time.
  base::Result<std::vector<std::int64_t>> first_rows(std::vector<Key> keys, std::int64_t limit) {
    std::sort(keys.begin(), keys.end(), comes_before);
    std::vector<std::int64_t> rows;
    std::size_t asked_up_to = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (limit >= 0 && static_cast<std::int64_t>(rows.size()) >= limit) break;
      if (i == asked_up_to) {
        const std::size_t batch =
            limit > 0 ? static_cast<std::size_t>(limit - static_cast<std::int64_t>(rows.size()))
                      : kPrefetchBatch;
        asked_up_to = std::min(keys.size(), i + std::min(batch, kPrefetchBatch));
        std::vector<std::int64_t> ahead;
        for (std::size_t k = i; k < asked_up_to; ++k) ahead.push_back(keys[k].row_id);
        prefetch_entries(ahead);
      }
      if (TRY(volume_holds(keys[i].row_id))) rows.push_back(keys[i].row_id);
    }
    return rows;
  }

 private:
  static constexpr std::size_t kPrefetchBatch = 1024;

  CandidateCheck(db::Connection& connection, RawStatement path, RawStatement volume,
                 std::vector<std::string> volumes, std::optional<RowPagePrefetch> entries_pages,
                 std::optional<RowPagePrefetch> narrow_pages)
      : connection_(&connection),
        path_(std::move(path)),
        volume_(std::move(volume)),
        volumes_(std::move(volumes)),
        entries_pages_(std::move(entries_pages)),
        narrow_pages_(std::move(narrow_pages)) {}
  db::Connection* connection_;
  RawStatement path_;
  RawStatement volume_;
  std::vector<std::string> volumes_;  // sorted
  std::optional<RowPagePrefetch> entries_pages_;
  std::optional<RowPagePrefetch> narrow_pages_;
};

using Keys = std::optional<std::vector<Key>>;

// The sort keys of the rows that `sql` (binding the pattern as ?1 and, when given, the
// candidates' list as ?2) yields as (id, is_dir, size) of matching narrow rows; nothing when the
// statement cannot be prepared, a failing step the search's error.
base::Result<Keys> matching_keys(db::Connection& connection, std::string_view sql,
                                 const std::string& pattern, const std::string* listed) {
  auto statement = prepare_raw(connection, sql);
  if (!statement || !bind_text(connection, statement->get(), 1, pattern) ||
      (listed && !bind_text(connection, statement->get(), 2, *listed))) {
    return Keys();
  }
  sqlite3_stmt* raw = statement->get();
  std::vector<Key> keys;
  while (TRY(step_row(connection, raw))) {
    keys.push_back(
        {sqlite3_column_int64(raw, 1), sqlite3_column_int64(raw, 2), sqlite3_column_int64(raw, 0)});
  }
  return Keys(std::move(keys));
}

// The listed candidates (in row-id order) checked against their narrow rows inside one
// statement, one row-id lookup each from the position of the last.
base::Result<Keys> listed_check(db::Connection& connection,
                                const std::vector<std::int64_t>& candidates,
                                const std::string& pattern) {
  std::string listed = "[";
  for (std::int64_t row_id : candidates) {
    if (listed.size() > 1) listed.push_back(',');
    listed += std::to_string(row_id);
  }
  listed.push_back(']');
  return matching_keys(connection,
                       "SELECT p.id, p.is_dir, p.size FROM json_each(?2) j CROSS JOIN "
                       "entries_search_paths p ON p.id = j.value WHERE p.path LIKE ?1",
                       pattern, &listed);
}

// Every narrow row checked in one pass, for a pattern the index cannot narrow.
base::Result<Keys> scan_check(db::Connection& connection, const std::string& pattern) {
  return matching_keys(connection,
                       "SELECT id, is_dir, size FROM entries_search_paths WHERE path LIKE ?1",
                       pattern, nullptr);
}

}  // namespace

namespace {

// The distinct trigrams (their bytes) of the runs of `lowered` that the index's query takes.
std::vector<std::string> trigram_terms(std::string_view lowered) {
  // Each trigram costs a read of its posting list, and the lists of a common word are long
  // and much alike: past four per run (an even spread, the first and the last among them)
  // they narrow the candidates little. Any subset still holds every match.
  constexpr std::size_t kMaxTermsPerRun = 4;
  constexpr std::size_t kMaxTerms = 12;
  std::vector<std::string> terms;
  // A NUL ends a run like a wildcard: no path holds one, and inside a quoted term it would end
  // the index's query text early, so that the search failed with a syntax error; the LIKE
  // over the candidates still tests the whole pattern.
  constexpr std::string_view kRunEnds("%_\0", 3);
  std::size_t start = 0;
  while (start <= lowered.size()) {
    std::size_t end = lowered.find_first_of(kRunEnds, start);
    if (end == std::string_view::npos) end = lowered.size();
    const std::string_view run = lowered.substr(start, end - start);
    // The byte offsets where each character of the run begins.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < run.size(); ++i) {
      if ((static_cast<unsigned char>(run[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(run.size());
    std::vector<std::string> run_terms;
    for (std::size_t k = 0; k + 3 < starts.size(); ++k) {
      std::string term(run.substr(starts[k], starts[k + 3] - starts[k]));
      if (std::find(run_terms.begin(), run_terms.end(), term) == run_terms.end()) {
        run_terms.push_back(std::move(term));
      }
    }
    for (std::size_t k = 0; k < std::min(kMaxTermsPerRun, run_terms.size()); ++k) {
      const std::size_t pick = run_terms.size() <= kMaxTermsPerRun
                                   ? k
                                   : k * (run_terms.size() - 1) / (kMaxTermsPerRun - 1);
      std::string& term = run_terms[pick];
      if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(term);
    }
    start = end + 1;
  }
  // A query of many runs keeps an even spread of a dozen.
  if (terms.size() > kMaxTerms) {
    std::vector<std::string> spread;
    for (std::size_t k = 0; k < kMaxTerms; ++k) {
      spread.push_back(terms[k * (terms.size() - 1) / (kMaxTerms - 1)]);
    }
    terms = std::move(spread);
  }
  return terms;
}

// The index's query for the trigrams: each quoted, joined with AND; nothing for none.
std::optional<std::string> trigram_query_of(const std::vector<std::string>& trigrams) {
  if (trigrams.empty()) return std::nullopt;
  std::string query;
  for (const std::string& trigram : trigrams) {
    if (!query.empty()) query += " AND ";
    query.push_back('"');
    for (char c : trigram) {
      if (c == '"') query.push_back('"');
      query.push_back(c);
    }
    query.push_back('"');
  }
  return query;
}

}  // namespace

std::optional<std::string> trigram_match_query(std::string_view lowered) {
  return trigram_query_of(trigram_terms(lowered));
}

namespace {

// Costs in steps of the walk index (one narrow row read in the search's order and matched
// against the pattern): one candidate checked inside the bulk statement (candidates in row-id
// order, so neighbouring rows share their pages; a match costs about three times a miss, and
// this is their mean over common searches), and one row of a pass over every narrow row in
// the table's order. A walk step reads the next row of the index's pages, which lie together,
// while a candidate's check lands on a page of its own: from a cold cache the gap is wider.
constexpr double kBulkCheckCost = 7;
constexpr double kScanCost = 0.7;
constexpr double kWalkStepCost = 1;
constexpr std::size_t kSmallCandidates = 2048;
// At most this many candidates have their narrow rows' pages asked for ahead of their check (a
// few megabytes of pages; past that the check reads a good part of the table anyway).
constexpr std::size_t kPrefetchedCandidates = 65536;
// The folders come first in the walk's order: a walk whose files would soon reach the limit goes
// on through at most this many more steps of them.
constexpr double kFolderWalkSteps = 32 * 4096;
// The files read apart for their rate of matches.
constexpr std::int64_t kFileRateSample = 512;

// The share of the first kFileRateSample files in the walk's order whose path matches (a match
// counted once more, so that none is not a rate of nothing); nothing when the statement cannot
// be prepared or there are no files, a failing step the search's error.
base::Result<std::optional<double>> first_files_match_rate(db::Connection& connection,
                                                           const std::string& pattern) {
  auto statement = prepare_raw(connection,
                               "SELECT path LIKE ?1 FROM entries_search_paths INDEXED BY "
                               "idx_entries_search_walk WHERE is_dir = 0 "
                               "ORDER BY is_dir DESC, size DESC, id LIMIT ?2");
  if (!statement || !bind_text(connection, statement->get(), 1, pattern) ||
      !bind_int(connection, statement->get(), 2, kFileRateSample)) {
    return std::optional<double>();
  }
  std::int64_t files = 0, matches = 0;
  while (TRY(step_row(connection, statement->get()))) {
    ++files;
    if (sqlite3_column_int64(statement->get(), 0) != 0) ++matches;
  }
  if (files == 0) return std::optional<double>();
  return std::optional<double>(static_cast<double>(matches + 1) / static_cast<double>(files));
}

// The seeks in the index's vocabulary that the short parts of one pattern may take: each
// costs about what checking seventy candidates does.
constexpr int kMaxTermSeeks = 64;

// The search index's query for the pattern: the trigrams of its longer runs and, when those
// leave many candidates, the terms of its short parts (runs of two characters, and single
// characters around one "_"), with the candidates it matches. Nothing when the index cannot
// narrow the pattern, an empty candidate list when no path can hold it.
struct IndexQuery {
  std::string match;
  std::vector<std::int64_t> candidates;
};

// Whether the full-text query matches more than `count` rows; nothing when the index's
// statement cannot be prepared, a failing step the search's error.
base::Result<std::optional<bool>> matches_more_than(db::Connection& connection,
                                                    const std::string& match, std::int64_t count) {
  auto statement = prepare_raw(connection,
                               "SELECT COUNT(*) FROM (SELECT 1 FROM entries_search WHERE "
                               "entries_search MATCH ?1 LIMIT ?2)");
  if (!statement || !bind_text(connection, statement->get(), 1, match) ||
      !bind_int(connection, statement->get(), 2, count + 1)) {
    return std::optional<bool>();
  }
  if (!TRY(step_row(connection, statement->get()))) return step_failure(connection);
  return std::optional<bool>(sqlite3_column_int64(statement->get(), 0) > count);
}

using MaybeQuery = std::optional<IndexQuery>;

base::Result<MaybeQuery> index_query(db::Connection& connection, const std::string& folded,
                                     double table_rows) {
  // The trigrams most paths hold are left out: joining their long lists costs more than the
  // candidates they would take away.
  std::optional<std::string> trigrams = trigram_query_of(
      TRY(internal::narrowing_trigrams(connection, trigram_terms(folded), table_rows)));
  const auto matched_by = [&](std::string match) -> base::Result<MaybeQuery> {
    auto candidates = TRY(index_candidates(connection, match));
    if (!candidates) return MaybeQuery();
    return MaybeQuery(IndexQuery{std::move(match), std::move(*candidates)});
  };
  const std::vector<internal::ShortWindow> windows = internal::short_windows(folded);
  if (windows.empty()) return trigrams ? matched_by(std::move(*trigrams)) : MaybeQuery();
  // Few candidates are checked for less than the seeks would cost.
  if (trigrams) {
    const std::optional<bool> many =
        TRY(matches_more_than(connection, *trigrams, kSmallCandidates));
    if (!many) return MaybeQuery();
    if (!*many) return matched_by(std::move(*trigrams));
  }
  std::string match = trigrams.value_or("");
  internal::TermSeeker seeker(connection, kMaxTermSeeks);
  for (const internal::ShortWindow& window : windows) {
    const internal::WindowTerms terms = seeker.terms_of(window);
    if (seeker.failure()) return *seeker.failure();
    if (terms.outcome == internal::WindowTerms::Outcome::absent) return MaybeQuery(IndexQuery{});
    if (terms.outcome != internal::WindowTerms::Outcome::found) continue;
    if (!match.empty()) match += " AND ";
    match += terms.group;
  }
  if (match.empty()) return MaybeQuery();
  return matched_by(std::move(match));
}

}  // namespace

base::Result<std::vector<std::int64_t>> matching_entry_rows(db::Connection& connection,
                                                            std::string_view lowered,
                                                            std::int64_t limit) {
  const std::string pattern = "%" + std::string(lowered) + "%";
  if (limit == 0) return walk_with_like(connection, pattern, limit);
  CandidateCheck check = TRY(CandidateCheck::prepare(connection, pattern));
  // The walk reads the narrow rows in the search's order from the walk index, which holds
  // their paths, so that each step matches one with no read elsewhere; only a match has its
  // volume looked up. It is one statement stepped on, so a walk continued after a pause goes
  // on where it stopped.
  std::optional<RawStatement> order;
  if (auto prepared = prepare_raw(connection,
                                  "SELECT id, is_dir, path LIKE ?1 FROM entries_search_paths "
                                  "INDEXED BY idx_entries_search_walk "
                                  "ORDER BY is_dir DESC, size DESC, id");
      prepared && bind_text(connection, prepared->get(), 1, pattern)) {
    order.emplace(std::move(*prepared));
  }
  std::vector<std::int64_t> rows;
  // The walk's path matches whose volume is still to be checked: checked a batch at a time,
  // their entries' pages asked for together, so that a cold search waits once for the batch.
  std::vector<std::int64_t> pending;
  std::int64_t walked = 0;
  std::int64_t file_steps = 0, file_matches = 0;
  const auto reached_limit = [&] {
    return limit > 0 && static_cast<std::int64_t>(rows.size()) >= limit;
  };
  // Moves the pending matches whose volume exists into the rows, in the walk's order, up to
  // the limit; a read that fails is the search's error.
  const auto settle = [&]() -> base::Result<void> {
    check.prefetch_entries(pending);
    for (std::int64_t row_id : pending) {
      if (reached_limit()) break;
      if (TRY(check.volume_holds(row_id))) rows.push_back(row_id);
    }
    pending.clear();
    return base::ok();
  };
  constexpr std::size_t kSettleBatch = 1024;
  // Takes up to `steps` more steps of the walk (all that are left when negative); true when
  // the walk is the answer: it reached the limit or the end of the index. It may stop once
  // it has read a sample of files, or give way early once the files it read show that it would not
  // reach the limit within its steps (only the files' rate counts: folders come first in the order
  // and often match at another rate than files, a word of file names being rarely a folder's).
  enum class GiveWay { never, by_files, at_file_sample };
  // A step that fails is the search's error, never the end of the walk.
  const auto walk_on = [&](double steps, GiveWay give_way) -> base::Result<bool> {
    constexpr std::int64_t kRateSample = 512;
    sqlite3_stmt* raw = order->get();
    const std::int64_t start = walked;
    while (steps < 0 || static_cast<double>(walked - start) < steps) {
      if (limit > 0 && static_cast<std::int64_t>(rows.size() + pending.size()) >= limit) {
        TRY(settle());
        if (reached_limit()) return true;
      }
      if (pending.size() >= kSettleBatch) TRY(settle());
      if (!TRY(step_row(connection, raw))) return true;
      ++walked;
      const std::int64_t row_id = sqlite3_column_int64(raw, 0);
      const bool is_file = sqlite3_column_int64(raw, 1) == 0;
      const bool matched = sqlite3_column_int64(raw, 2) != 0;
      if (matched) pending.push_back(row_id);
      const std::int64_t taken = walked - start;
      if (!is_file) continue;
      ++file_steps;
      if (matched) ++file_matches;
      if (give_way == GiveWay::at_file_sample && file_steps >= kRateSample) return false;
      if (give_way == GiveWay::by_files && limit > 0 && steps >= 0 &&
          file_steps % kRateSample == 0) {
        const double rate = static_cast<double>(file_matches + 1) / static_cast<double>(file_steps);
        const double to_finish =
            static_cast<double>(limit - static_cast<std::int64_t>(rows.size() + pending.size())) /
            rate;
        if (static_cast<double>(taken) + to_finish > steps) return false;
      }
    }
    return false;
  };
  // The walk's steps with its matches settled at every stop, so that the rows are its answer
  // so far whichever way it ended.
  const auto walk = [&](double steps, GiveWay give_way) -> base::Result<bool> {
    const bool ended = TRY(walk_on(steps, give_way));
    TRY(settle());
    return ended || reached_limit();
  };
  // A query that most paths match (a common word, a folder of many files) is answered by the
  // first rows of the walk, before its candidates would even be listed. A common word whose
  // folders come first at its own rate (one in twelve, say) still reaches a limit of 200 well
  // within this.
  constexpr double kFirstSteps = 4096;
  if (order && TRY(walk(kFirstSteps, GiveWay::never))) return rows;
  // When the files read so far match at a rate that reaches the limit within a few times
  // that, the walk goes on (listing the candidates of a common trigram costs more). The
  // folders come first: a walk that has read too few files reads on to a sample of them.
  constexpr std::int64_t kFileSample = 512;
  if (order && limit > 0 && file_steps < kFileSample &&
      TRY(walk(4 * kFirstSteps, GiveWay::at_file_sample))) {
    return rows;
  }
  // Still among the folders (a catalog of many folders): the first files in the order, read
  // apart, say whether the walk would reach the limit soon after the folders; it then walks on
  // through them, for less than listing the index's candidates would cost.
  if (order && limit > 0 && file_steps < kFileSample) {
    const std::optional<double> rate = TRY(first_files_match_rate(connection, pattern));
    if (rate) {
      const double to_finish =
          static_cast<double>(limit - static_cast<std::int64_t>(rows.size())) / *rate;
      if (to_finish <= 8 * kFirstSteps &&
          TRY(walk(kFolderWalkSteps + 2 * to_finish, GiveWay::by_files))) {
        return rows;
      }
    }
  }
  if (order && limit > 0 && file_steps >= kFileSample) {
    const double rate = static_cast<double>(file_matches + 1) / static_cast<double>(file_steps);
    const double to_finish =
        static_cast<double>(limit - static_cast<std::int64_t>(rows.size())) / rate;
    if (to_finish <= 8 * kFirstSteps && TRY(walk(2 * to_finish, GiveWay::by_files))) return rows;
  }

  const double table_rows = static_cast<double>(std::max<std::int64_t>(
      TRY(connection.query_int64("SELECT COALESCE(MAX(rowid), 0) FROM entries")), 1));
  // The index holds the paths with ASCII letters lower-cased: so must the query be.
  const MaybeQuery query = TRY(index_query(connection, base::ascii_lowercase(lowered), table_rows));
  if (query && query->candidates.empty()) return std::vector<std::int64_t>{};

  if (!query) {
    // Nothing narrows the pattern (its runs are single characters): the walk goes on to the
    // limit, at most one pass over all the narrow rows.
    if (order && TRY(walk(-1, GiveWay::never))) return rows;
    if (auto keys = TRY(scan_check(connection, pattern))) {
      return check.first_rows(std::move(*keys), limit);
    }
    return walk_with_like(connection, pattern, limit);
  }

  const std::vector<std::int64_t>& candidates = query->candidates;
  const auto count = static_cast<double>(candidates.size());
  // Checking every candidate inside one statement costs kBulkCheckCost each; the walk stops
  // at the limit, so it wins when matches come early in the order, and when the candidates
  // are a good part of the catalog it costs no more than that check (it is at most one pass
  // over the narrow rows). It is given what the check would cost, which bounds a search that
  // falls back to the check at twice that.
  if (order && count > kSmallCandidates) {
    const double bulk_cost = count * kBulkCheckCost;
    const double remaining = table_rows - static_cast<double>(walked);
    if (TRY(walk(bulk_cost >= remaining * kWalkStepCost ? -1 : bulk_cost / kWalkStepCost,
                 GiveWay::by_files))) {
      return rows;
    }
  }
  rows.clear();
  pending.clear();
  if (!order && count * kBulkCheckCost > table_rows * kScanCost) {
    if (auto keys = TRY(scan_check(connection, pattern))) {
      return check.first_rows(std::move(*keys), limit);
    }
  }
  // The candidates' narrow rows lie apart across the table: their pages are asked for together.
  // The candidates as listed drive the check: running the index's query again inside the
  // statement would read every trigram list a second time, which for all but the rarest
  // trigrams costs more than the checks themselves.
  if (candidates.size() <= kPrefetchedCandidates) check.prefetch_narrow_rows(candidates);
  if (auto keys = TRY(listed_check(connection, candidates, pattern))) {
    return check.first_rows(std::move(*keys), limit);
  }
  std::vector<Key> keys;
  for (std::int64_t row_id : candidates) {
    if (auto key = TRY(check.path_matches(row_id))) keys.push_back(*key);
  }
  return check.first_rows(std::move(keys), limit);
}

}  // namespace varmello::vault
