#include "vault/catalog/search_matches.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "vault/catalog/raw_statement_internal.h"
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

// The cut by LIMIT, done in the statement itself: used when the query has no trigram, or when
// the search index cannot be read.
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

// Checks a candidate against its own row: the pattern, and a volume that exists (the volumes,
// a handful, are read once).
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
    RawStatement statement = TRY(prepare_raw(
        connection,
        "SELECT is_dir, size, volume_id FROM entries WHERE rowid = ?1 AND rel_path LIKE ?2"));
    TRY(bind_text(connection, statement.get(), 2, pattern));
    return CandidateCheck(std::move(statement), std::move(volumes));
  }

  struct Key {
    std::int64_t is_dir = 0;
    std::int64_t size = 0;
    std::int64_t row_id = 0;
  };

  // The row's sort key when it matches.
  std::optional<Key> check(std::int64_t row_id) {
    sqlite3_stmt* raw = statement_.get();
    sqlite3_reset(raw);
    if (sqlite3_bind_int64(raw, 1, row_id) != SQLITE_OK) return std::nullopt;
    if (sqlite3_step(raw) != SQLITE_ROW) return std::nullopt;
    // A volume id that is not text matches no volume, as in the join of the search.
    if (sqlite3_column_type(raw, 2) != SQLITE_TEXT) return std::nullopt;
    const std::string_view volume(reinterpret_cast<const char*>(sqlite3_column_text(raw, 2)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(raw, 2)));
    if (!std::binary_search(volumes_.begin(), volumes_.end(), volume)) return std::nullopt;
    return Key{sqlite3_column_int64(raw, 0), sqlite3_column_int64(raw, 1), row_id};
  }

 private:
  CandidateCheck(RawStatement statement, std::vector<std::string> volumes)
      : statement_(std::move(statement)), volumes_(std::move(volumes)) {}
  RawStatement statement_;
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

// Every candidate of the search index checked against its row inside one statement (the
// candidates drive the join, one row-id lookup each): the sort keys of the matching rows.
// Nothing when the statement cannot be run; the caller then checks the candidates one by one.
std::optional<std::vector<CandidateCheck::Key>> bulk_check(db::Connection& connection,
                                                           const std::string& match,
                                                           const std::string& pattern) {
  auto statement = prepare_raw(
      connection,
      "SELECT e.rowid, e.is_dir, e.size FROM entries_search s CROSS JOIN entries e ON e.rowid = "
      "s.rowid WHERE s.entries_search MATCH ?1 AND e.rel_path LIKE ?2 AND e.volume_id IN "
      "(SELECT id FROM volumes)");
  if (!statement || !bind_text(connection, statement->get(), 1, match) ||
      !bind_text(connection, statement->get(), 2, pattern)) {
    return std::nullopt;
  }
  sqlite3_stmt* raw = statement->get();
  std::vector<CandidateCheck::Key> keys;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
    keys.push_back(
        {sqlite3_column_int64(raw, 1), sqlite3_column_int64(raw, 2), sqlite3_column_int64(raw, 0)});
  }
  if (code != SQLITE_DONE) return std::nullopt;
  return keys;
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
    const std::int64_t budget = std::min<std::int64_t>(limit * 8, 4096);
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

  // The index holds the paths with ASCII letters lower-cased: so must the query be.
  const std::optional<std::string> match = trigram_match_query(base::ascii_lowercase(lowered));
  std::optional<std::vector<std::int64_t>> candidates;
  if (match) candidates = index_candidates(connection, *match);
  if (!candidates) return walk_with_like(connection, pattern, limit);
  const auto count = static_cast<double>(candidates->size());
  // Checking every candidate inside one statement (in row-id order, so neighbouring rows share
  // their pages) costs about six steps of the order index each; a candidate checked on its own
  // during the walk, at a random place of the table, costs about fifteen. The walk stops at the
  // limit, so it wins when matches are many. It is given half of what checking them all costs,
  // which bounds a search whose candidates mostly fail at one and a half times that, and gives
  // way earlier once the files it checked show that it would not reach the limit within that.
  // Folders come first in the order and often match at another rate than files (a word of file
  // names is rarely a folder's), so only the files' rate counts.
  constexpr double kCheckCost = 15;
  constexpr double kBulkCheckCost = 6;
  constexpr double kSmallCandidates = 2048;
  constexpr std::size_t kRateSample = 512;
  const double walk_budget = count * kBulkCheckCost / 2;
  // Whether the walk can reach the limit for less than checking every candidate costs is
  // judged from an even sample of the candidates first: a search whose candidates mostly fail
  // (a short word beside a wildcard, say) goes straight to the bulk check instead of paying
  // for a walk that gives way.
  const auto walk_looks_cheaper = [&] {
    constexpr std::size_t kSample = 256;
    const std::size_t total = candidates->size();
    std::size_t matched = 0;
    for (std::size_t k = 0; k < kSample; ++k) {
      if (check.check((*candidates)[k * total / kSample])) ++matched;
    }
    const double rate = (static_cast<double>(matched) + 0.5) / static_cast<double>(kSample);
    if (rate * count < static_cast<double>(limit)) return false;  // too few matches to stop early
    const double table_rows = static_cast<double>(std::max<std::int64_t>(
        connection.query_int64("SELECT COALESCE(MAX(rowid), 0) FROM entries").value_or(0), 1));
    const double checks = static_cast<double>(limit) / rate;
    const double steps = checks * std::max(1.0, table_rows / count);
    return checks * kCheckCost + steps < walk_budget;
  };
  if (order && limit > 0 && count > kSmallCandidates && walk_looks_cheaper()) {
    const CandidateSet members(*candidates);
    sqlite3_stmt* raw = order->get();
    double spent = 0;
    bool finished = false;
    std::size_t file_steps = 0, file_checks = 0, file_matches = 0;
    while (static_cast<std::int64_t>(rows.size()) < limit && spent < walk_budget) {
      if (sqlite3_step(raw) != SQLITE_ROW) {
        finished = true;
        break;
      }
      spent += 1;
      const std::int64_t row_id = sqlite3_column_int64(raw, 0);
      const bool is_file = sqlite3_column_int64(raw, 1) == 0;
      if (is_file) ++file_steps;
      if (!members.contains(row_id)) continue;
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
        if (spent + to_finish > walk_budget) break;
      }
    }
    if (finished || static_cast<std::int64_t>(rows.size()) >= limit) return rows;
    rows.clear();
  }
  std::optional<std::vector<CandidateCheck::Key>> matched = bulk_check(connection, *match, pattern);
  std::vector<CandidateCheck::Key> keys;
  if (matched) {
    keys = std::move(*matched);
  } else {
    for (std::int64_t row_id : *candidates) {
      if (auto key = check.check(row_id)) keys.push_back(*key);
    }
  }
  const auto before = [](const CandidateCheck::Key& a, const CandidateCheck::Key& b) {
    if (a.is_dir != b.is_dir) return a.is_dir > b.is_dir;
    if (a.size != b.size) return a.size > b.size;
    return a.row_id < b.row_id;
  };
  if (limit > 0 && static_cast<std::size_t>(limit) < keys.size()) {
    std::partial_sort(keys.begin(), keys.begin() + limit, keys.end(), before);
    keys.resize(static_cast<std::size_t>(limit));
  } else {
    std::sort(keys.begin(), keys.end(), before);
  }
  rows.reserve(keys.size());
  for (const CandidateCheck::Key& key : keys) rows.push_back(key.row_id);
  return rows;
}

}  // namespace varmello::vault
