#include "vault/catalog/search_matches.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "vault/catalog/raw_statement_internal.h"
#include "vault/catalog/search_terms_internal.h"
#include "vault/db/sqlite.h"

namespace varmello::vault {
namespace {

using internal::prepare_raw;
using internal::RawStatement;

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

// The first column of every row; a failing step ends the rows, as in every catalog read.
std::vector<std::int64_t> read_row_ids(sqlite3_stmt* statement) {
  std::vector<std::int64_t> ids;
  while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(statement, 0));
  return ids;
}

// The cut by LIMIT, done in the statement itself: used for a limit of 0, and when neither the
// search index nor the narrow rows can be read.
base::Result<std::vector<std::int64_t>> walk_with_like(db::Connection& connection,
                                                       const std::string& pattern,
                                                       std::int64_t limit) {
  constexpr std::string_view kOrdered =
      "SELECT rowid FROM entries INDEXED BY idx_entries_search_order WHERE rel_path LIKE ?1 AND "
      "volume_id IN (SELECT id FROM volumes) ORDER BY is_dir DESC, size DESC LIMIT ?2";
  constexpr std::string_view kSorted =
      "SELECT rowid FROM entries WHERE rel_path LIKE ?1 AND volume_id IN (SELECT id FROM "
      "volumes) ORDER BY is_dir DESC, size DESC, rowid LIMIT ?2";
  auto prepared = prepare_raw(connection, kOrdered);
  if (!prepared) prepared = prepare_raw(connection, kSorted);
  const RawStatement statement = TRY(std::move(prepared));
  TRY(bind_text(connection, statement.get(), 1, pattern));
  TRY(bind_int(connection, statement.get(), 2, limit));
  return read_row_ids(statement.get());
}

// The candidates of the search index, in row-id order; nothing when the index cannot be read.
std::optional<std::vector<std::int64_t>> index_candidates(db::Connection& connection,
                                                          const std::string& match) {
  auto statement =
      prepare_raw(connection, "SELECT rowid FROM entries_search WHERE entries_search MATCH ?1");
  if (!statement || !bind_text(connection, statement->get(), 1, match)) return std::nullopt;
  std::vector<std::int64_t> ids;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(statement->get())) == SQLITE_ROW) {
    ids.push_back(sqlite3_column_int64(statement->get(), 0));
  }
  if (code != SQLITE_DONE) return std::nullopt;
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  return ids;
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
      while (sqlite3_step(listed.get()) == SQLITE_ROW) {
        if (sqlite3_column_type(listed.get(), 0) != SQLITE_TEXT) continue;
        volumes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(listed.get(), 0)),
                             static_cast<std::size_t>(sqlite3_column_bytes(listed.get(), 0)));
      }
    }
    std::sort(volumes.begin(), volumes.end());
    RawStatement path = TRY(prepare_raw(
        connection,
        "SELECT is_dir, size FROM entries_search_paths WHERE id = ?1 AND path LIKE ?2"));
    TRY(bind_text(connection, path.get(), 2, pattern));
    RawStatement volume =
        TRY(prepare_raw(connection, "SELECT volume_id FROM entries WHERE rowid = ?1"));
    return CandidateCheck(std::move(path), std::move(volume), std::move(volumes));
  }

  // The row's sort key when its path matches.
  std::optional<Key> path_matches(std::int64_t row_id) {
    sqlite3_stmt* raw = path_.get();
    sqlite3_reset(raw);
    if (sqlite3_bind_int64(raw, 1, row_id) != SQLITE_OK) return std::nullopt;
    if (sqlite3_step(raw) != SQLITE_ROW) return std::nullopt;
    return Key{sqlite3_column_int64(raw, 0), sqlite3_column_int64(raw, 1), row_id};
  }

  // Whether the entry is there and its volume exists.
  bool volume_holds(std::int64_t row_id) {
    sqlite3_stmt* raw = volume_.get();
    sqlite3_reset(raw);
    if (sqlite3_bind_int64(raw, 1, row_id) != SQLITE_OK) return false;
    if (sqlite3_step(raw) != SQLITE_ROW) return false;
    // A volume id that is not text matches no volume, as in the join of the search.
    if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) return false;
    const std::string_view volume(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
    return std::binary_search(volumes_.begin(), volumes_.end(), volume);
  }

  std::optional<Key> check(std::int64_t row_id) {
    std::optional<Key> key = path_matches(row_id);
    if (key && !volume_holds(row_id)) return std::nullopt;
    return key;
  }

  // The matching keys in the search's order, those whose volume is gone left out, at most
  // `limit` (all when negative). Only the rows that come before the cut are looked up.
  std::vector<std::int64_t> first_rows(std::vector<Key> keys, std::int64_t limit) {
    std::sort(keys.begin(), keys.end(), comes_before);
    std::vector<std::int64_t> rows;
    for (const Key& key : keys) {
      if (limit >= 0 && static_cast<std::int64_t>(rows.size()) >= limit) break;
      if (volume_holds(key.row_id)) rows.push_back(key.row_id);
    }
    return rows;
  }

 private:
  CandidateCheck(RawStatement path, RawStatement volume, std::vector<std::string> volumes)
      : path_(std::move(path)), volume_(std::move(volume)), volumes_(std::move(volumes)) {}
  RawStatement path_;
  RawStatement volume_;
  std::vector<std::string> volumes_;  // sorted
};

// Membership of the candidates, asked once per step of the order walk: a bit per row id when
// the row ids are dense enough, else a search of the sorted list.
class CandidateSet {
 public:
  explicit CandidateSet(const std::vector<std::int64_t>& sorted) : sorted_(sorted) {
    constexpr std::int64_t kMaxBits = std::int64_t{1} << 27;  // 16 MiB
    if (!sorted.empty() && sorted.front() >= 0 && sorted.back() < kMaxBits) {
      bits_.assign(static_cast<std::size_t>(sorted.back()) + 1, false);
      for (std::int64_t row_id : sorted) bits_[static_cast<std::size_t>(row_id)] = true;
    }
  }

  bool contains(std::int64_t row_id) const {
    if (bits_.empty()) return std::binary_search(sorted_.begin(), sorted_.end(), row_id);
    return row_id >= 0 && static_cast<std::size_t>(row_id) < bits_.size() &&
           bits_[static_cast<std::size_t>(row_id)];
  }

 private:
  const std::vector<std::int64_t>& sorted_;
  std::vector<bool> bits_;
};

// The sort keys of the rows that `sql` (binding the pattern as ?1 and, when given, the
// full-text query as ?2) yields as (id, is_dir, size) of matching narrow rows; nothing when the
// statement cannot be run.
std::optional<std::vector<Key>> matching_keys(db::Connection& connection, std::string_view sql,
                                              const std::string& pattern,
                                              const std::string* match) {
  auto statement = prepare_raw(connection, sql);
  if (!statement || !bind_text(connection, statement->get(), 1, pattern) ||
      (match && !bind_text(connection, statement->get(), 2, *match))) {
    return std::nullopt;
  }
  sqlite3_stmt* raw = statement->get();
  std::vector<Key> keys;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
    keys.push_back(
        {sqlite3_column_int64(raw, 1), sqlite3_column_int64(raw, 2), sqlite3_column_int64(raw, 0)});
  }
  if (code != SQLITE_DONE) return std::nullopt;
  return keys;
}

// Every candidate of the search index checked against its narrow row inside one statement (the
// candidates drive the join, one row-id lookup each).
std::optional<std::vector<Key>> bulk_check(db::Connection& connection, const std::string& match,
                                           const std::string& pattern) {
  return matching_keys(
      connection,
      "SELECT p.id, p.is_dir, p.size FROM entries_search s CROSS JOIN entries_search_paths p ON "
      "p.id = s.rowid WHERE s.entries_search MATCH ?2 AND p.path LIKE ?1",
      pattern, &match);
}

// Every narrow row checked in one pass, for a pattern the index cannot narrow.
std::optional<std::vector<Key>> scan_check(db::Connection& connection, const std::string& pattern) {
  return matching_keys(connection,
                       "SELECT id, is_dir, size FROM entries_search_paths WHERE path LIKE ?1",
                       pattern, nullptr);
}

}  // namespace

std::optional<std::string> trigram_match_query(std::string_view lowered) {
  // Each trigram costs a read of its posting list, and the lists of a common word are long
  // and much alike: past four per run (an even spread, the first and the last among them)
  // they narrow the candidates little. Any subset still holds every match.
  constexpr std::size_t kMaxTermsPerRun = 4;
  constexpr std::size_t kMaxTerms = 12;
  std::vector<std::string> terms;
  std::size_t start = 0;
  while (start <= lowered.size()) {
    std::size_t end = lowered.find_first_of("%_", start);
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
      const std::string_view trigram = run.substr(starts[k], starts[k + 3] - starts[k]);
      std::string term = "\"";
      for (char c : trigram) {
        if (c == '"') term.push_back('"');
        term.push_back(c);
      }
      term.push_back('"');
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
  if (terms.empty()) return std::nullopt;
  // A query of many runs keeps an even spread of a dozen.
  if (terms.size() > kMaxTerms) {
    std::vector<std::string> spread;
    for (std::size_t k = 0; k < kMaxTerms; ++k) {
      spread.push_back(terms[k * (terms.size() - 1) / (kMaxTerms - 1)]);
    }
    terms = std::move(spread);
  }
  std::string query;
  for (const std::string& term : terms) {
    if (!query.empty()) query += " AND ";
    query += term;
  }
  return query;
}

namespace {

// Costs in steps of the order index (about 0.17 us each), measured over a million entries: a
// narrow row checked on its own at a random place of the table, one checked inside the bulk
// statement (candidates in row-id order, so neighbouring rows share their pages; a match costs
// about three times a miss, and this is their mean over common searches), and one of the full
// pass over them.
constexpr double kCheckCost = 8;
constexpr double kBulkCheckCost = 7;
constexpr double kScanCost = 0.7;
constexpr std::size_t kSmallCandidates = 2048;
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

// Whether the full-text query matches more than `count` rows; nothing when the index cannot be
// read.
std::optional<bool> matches_more_than(db::Connection& connection, const std::string& match,
                                      std::int64_t count) {
  auto statement = prepare_raw(connection,
                               "SELECT COUNT(*) FROM (SELECT 1 FROM entries_search WHERE "
                               "entries_search MATCH ?1 LIMIT ?2)");
  if (!statement || !bind_text(connection, statement->get(), 1, match) ||
      !bind_int(connection, statement->get(), 2, count + 1)) {
    return std::nullopt;
  }
  if (sqlite3_step(statement->get()) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(statement->get(), 0) > count;
}

std::optional<IndexQuery> index_query(db::Connection& connection, const std::string& folded) {
  std::optional<std::string> trigrams = trigram_match_query(folded);
  const auto matched_by = [&](std::string match) -> std::optional<IndexQuery> {
    auto candidates = index_candidates(connection, match);
    if (!candidates) return std::nullopt;
    return IndexQuery{std::move(match), std::move(*candidates)};
  };
  const std::vector<internal::ShortWindow> windows = internal::short_windows(folded);
  if (windows.empty()) return trigrams ? matched_by(std::move(*trigrams)) : std::nullopt;
  // Few candidates are checked for less than the seeks would cost.
  if (trigrams) {
    const std::optional<bool> many = matches_more_than(connection, *trigrams, kSmallCandidates);
    if (!many) return std::nullopt;
    if (!*many) return matched_by(std::move(*trigrams));
  }
  std::string match = trigrams.value_or("");
  internal::TermSeeker seeker(connection, kMaxTermSeeks);
  for (const internal::ShortWindow& window : windows) {
    const internal::WindowTerms terms = seeker.terms_of(window);
    if (terms.outcome == internal::WindowTerms::Outcome::absent) return IndexQuery{};
    if (terms.outcome != internal::WindowTerms::Outcome::found) continue;
    if (!match.empty()) match += " AND ";
    match += terms.group;
  }
  if (match.empty()) return std::nullopt;
  return matched_by(std::move(match));
}

}  // namespace

base::Result<std::vector<std::int64_t>> matching_entry_rows(db::Connection& connection,
                                                            std::string_view lowered,
                                                            std::int64_t limit) {
  const std::string pattern = "%" + std::string(lowered) + "%";
  if (limit == 0) return walk_with_like(connection, pattern, limit);
  CandidateCheck check = TRY(CandidateCheck::prepare(connection, pattern));
  auto order = prepare_raw(connection,
                           "SELECT rowid, is_dir FROM entries INDEXED BY idx_entries_search_order "
                           "ORDER BY is_dir DESC, size DESC");
  std::vector<std::int64_t> rows;
  // A query that most paths match (a common word, a folder of many files) is answered by the
  // first rows of the order index, before its candidates would even be listed: a short walk
  // that checks every row is tried first, and kept only when it reached the limit. Each check
  // reads a row at a random place of the table, so the walk gives up as soon as the rows it
  // checked match too rarely to reach the limit within its budget (a rare word would otherwise
  // pay the whole budget for nothing).
  if (order && limit > 0) {
    sqlite3_stmt* raw = order->get();
    // A common word whose folders come first at its own rate (one in twelve, say) still
    // reaches a limit of 200 well within this.
    constexpr std::int64_t budget = 4096;
    bool finished = false;
    for (std::int64_t step = 0; step < budget && static_cast<std::int64_t>(rows.size()) < limit;
         ++step) {
      if (step > 0 && step % 64 == 0) {
        const auto found = static_cast<std::int64_t>(rows.size());
        // Twice the matches seen so far, spread over the whole budget, still short of the limit.
        if ((found + 1) * 2 * budget < limit * step) break;
      }
      if (sqlite3_step(raw) != SQLITE_ROW) {
        finished = true;
        break;
      }
      const std::int64_t row_id = sqlite3_column_int64(raw, 0);
      if (check.check(row_id)) rows.push_back(row_id);
    }
    if (finished || static_cast<std::int64_t>(rows.size()) >= limit) return rows;
    rows.clear();
    sqlite3_reset(raw);
  }

  const double table_rows = static_cast<double>(std::max<std::int64_t>(
      connection.query_int64("SELECT COALESCE(MAX(rowid), 0) FROM entries").value_or(0), 1));
  // The index holds the paths with ASCII letters lower-cased: so must the query be.
  std::optional<IndexQuery> query = index_query(connection, base::ascii_lowercase(lowered));
  if (query && query->candidates.empty()) return rows;

  // Walks the order index up to the limit, checking the rows that `members` holds (every row
  // when null), within `budget`; gives way early once the files it checked show that it would
  // not reach the limit within it. Folders come first in the order and often match at another
  // rate than files (a word of file names is rarely a folder's), so only the files' rate
  // counts. True when it is the answer.
  const auto walk = [&](const CandidateSet* members, double budget) {
    constexpr std::size_t kRateSample = 512;
    sqlite3_stmt* raw = order->get();
    sqlite3_reset(raw);
    rows.clear();
    double spent = 0;
    std::size_t file_steps = 0, file_checks = 0, file_matches = 0;
    while (static_cast<std::int64_t>(rows.size()) < limit && spent < budget) {
      if (sqlite3_step(raw) != SQLITE_ROW) return true;
      spent += 1;
      const std::int64_t row_id = sqlite3_column_int64(raw, 0);
      const bool is_file = sqlite3_column_int64(raw, 1) == 0;
      if (is_file) ++file_steps;
      if (members && !members->contains(row_id)) continue;
      spent += kCheckCost;
      const bool matched = check.check(row_id).has_value();
      if (matched) rows.push_back(row_id);
      if (!is_file) continue;
      ++file_checks;
      if (matched) ++file_matches;
      if (file_checks % kRateSample == 0) {
        const double rate =
            static_cast<double>(file_matches + 1) / static_cast<double>(file_checks);
        const double steps_per_check =
            static_cast<double>(file_steps) / static_cast<double>(file_checks);
        const double to_finish =
            static_cast<double>(limit - static_cast<std::int64_t>(rows.size())) / rate *
            (steps_per_check + kCheckCost);
        if (spent + to_finish > budget) break;
      }
    }
    if (static_cast<std::int64_t>(rows.size()) >= limit) return true;
    rows.clear();
    return false;
  };

  if (!query) {
    // Nothing narrows the pattern (its runs are single characters): the walk checking every
    // row may still reach the limit for less than one pass over all the narrow rows, which is
    // the answer otherwise.
    if (order && limit > 0 && walk(nullptr, table_rows * kScanCost / 2)) return rows;
    if (auto keys = scan_check(connection, pattern))
      return check.first_rows(std::move(*keys), limit);
    return walk_with_like(connection, pattern, limit);
  }

  const std::vector<std::int64_t>& candidates = query->candidates;
  const auto count = static_cast<double>(candidates.size());
  // Checking every candidate inside one statement costs kBulkCheckCost each; a candidate
  // checked on its own during the walk costs kCheckCost. The walk stops at the limit, so it
  // wins when matches are many. It is given half of what checking them all costs, which bounds
  // a search whose candidates mostly fail at one and a half times that.
  const double walk_budget = count * kBulkCheckCost / 2;
  // Whether the walk can reach the limit for less than checking every candidate costs is
  // judged from an even sample of the candidates first: a search whose candidates mostly fail
  // (a short word beside a wildcard, say) goes straight to the bulk check instead of paying
  // for a walk that gives way.
  const auto walk_looks_cheaper = [&] {
    constexpr std::size_t kSample = 256;
    const std::size_t total = candidates.size();
    std::size_t matched = 0;
    for (std::size_t k = 0; k < kSample; ++k) {
      if (check.path_matches(candidates[k * total / kSample])) ++matched;
    }
    const double rate = (static_cast<double>(matched) + 0.5) / static_cast<double>(kSample);
    if (rate * count < static_cast<double>(limit)) return false;  // too few matches to stop early
    const double checks = static_cast<double>(limit) / rate;
    const double steps = checks * std::max(1.0, table_rows / count);
    return checks * kCheckCost + steps < walk_budget;
  };
  if (order && limit > 0 && count > kSmallCandidates && walk_looks_cheaper()) {
    const CandidateSet members(candidates);
    if (walk(&members, walk_budget)) return rows;
  }
  // Candidates that are a good part of the catalog are checked for less in one pass over every
  // narrow row, in the order of the table.
  if (count * kBulkCheckCost > table_rows * kScanCost) {
    if (auto keys = scan_check(connection, pattern)) {
      return check.first_rows(std::move(*keys), limit);
    }
  }
  if (auto keys = bulk_check(connection, query->match, pattern)) {
    return check.first_rows(std::move(*keys), limit);
  }
  std::vector<Key> keys;
  for (std::int64_t row_id : candidates) {
    if (auto key = check.path_matches(row_id)) keys.push_back(*key);
  }
  return check.first_rows(std::move(keys), limit);
}

}  // namespace varmello::vault
