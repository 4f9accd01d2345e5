#include "vault/knowledge/brain_bm25_internal.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varmello::vault::brain_internal {
namespace {

// What one query's ranks share, computed at its first row: the idf of each phrase and the
// average row length, as bm25 computes them, and how the hits are counted.
struct QueryStatistics {
  std::vector<double> idf;
  std::vector<double> frequencies;  // of the current row, one per phrase
  double average_tokens = 0;
  // Whether the hits are counted by reading the position lists here (checked against FTS5's
  // own reading on the query's first row) or one position at a time through FTS5.
  bool lists_read_here = false;
  bool checked = false;
};

int count_row(const Fts5ExtensionApi* /*api*/, Fts5Context* /*fts*/, void* rows) {
  ++*static_cast<sqlite3_int64*>(rows);
  return SQLITE_OK;
}

int query_statistics(const Fts5ExtensionApi* api, Fts5Context* fts, QueryStatistics** out) {
  auto* statistics = static_cast<QueryStatistics*>(api->xGetAuxdata(fts, 0));
  if (statistics != nullptr) {
    *out = statistics;
    return SQLITE_OK;
  }
  auto made = std::make_unique<QueryStatistics>();
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  made->average_tokens = static_cast<double>(tokens) / static_cast<double>(rows);
  const int phrases = api->xPhraseCount(fts);
  for (int phrase = 0; phrase < phrases; ++phrase) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, phrase, &hits, count_row);
    if (rc != SQLITE_OK) return rc;
    // The rows without the phrase against those with it, never below 1e-6 (a phrase in more
    // than half of the rows would otherwise count against a row).
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    made->idf.push_back(idf);
  }
  made->frequencies.resize(made->idf.size());
  statistics = made.release();
  rc = api->xSetAuxdata(fts, statistics,
                        [](void* data) { delete static_cast<QueryStatistics*>(data); });
  if (rc != SQLITE_OK) return rc;  // FTS5 has freed it
  *out = statistics;
  return SQLITE_OK;
}

// The entries of a position list from `at` to `end`: varints, each an offset (its distance from
// the one before, plus 2) or a 1 followed by the number of the column the next offsets are in.
// -1 when the bytes do not read as such a list.
std::int64_t count_list_offsets(const unsigned char* at, const unsigned char* end) {
  std::int64_t offsets = 0;
  bool column_number_next = false;
  while (at < end) {
    const unsigned char* start = at;
    while (at < end && (*at & 0x80) != 0) ++at;
    if (at == end || at - start >= 5) return -1;  // cut short, or more than 32 bits
    ++at;
    if (column_number_next) {
      column_number_next = false;
    } else if (at - start == 1 && *start < 2) {
      if (*start == 0) return -1;
      column_number_next = true;
    } else {
      ++offsets;
    }
  }
  return column_number_next ? -1 : offsets;
}

// The hits of `phrase` in the current row, one position at a time through FTS5.
std::int64_t count_hits_one_by_one(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase,
                                   int* rc) {
  Fts5PhraseIter iterator;
  int column = 0;
  int offset = 0;
  *rc = api->xPhraseFirst(fts, phrase, &iterator, &column, &offset);
  std::int64_t hits = 0;
  for (; *rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &iterator, &column, &offset)) {
    ++hits;
  }
  return hits;
}

// The hits of `phrase` in the current row, its list read here; -1 when it does not read.
std::int64_t count_hits_in_list(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase,
                                int* rc) {
  Fts5PhraseIter iterator;
  int column = 0;
  int offset = 0;
  *rc = api->xPhraseFirst(fts, phrase, &iterator, &column, &offset);
  if (*rc != SQLITE_OK || column < 0) return 0;
  // The first entry is read; the iterator holds the rest of the list.
  const std::int64_t rest = count_list_offsets(iterator.a, iterator.b);
  return rest < 0 ? -1 : 1 + rest;
}

void brain_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                int /*argc*/, sqlite3_value** /*argv*/) {
  const double k1 = 1.2;
  const double b = 0.75;
  QueryStatistics* statistics = nullptr;
  int rc = query_statistics(api, fts, &statistics);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  const std::size_t phrases = statistics->idf.size();
  std::vector<double>& frequencies = statistics->frequencies;
  for (std::size_t phrase = 0; phrase < phrases && rc == SQLITE_OK; ++phrase) {
    const int index = static_cast<int>(phrase);
    std::int64_t hits = -1;
    if (!statistics->checked) {
      // The first row of the query tells whether the lists read here count as FTS5 does.
      hits = count_hits_one_by_one(api, fts, index, &rc);
      if (rc != SQLITE_OK) break;
      if (phrase == 0) statistics->lists_read_here = true;
      const std::int64_t here = count_hits_in_list(api, fts, index, &rc);
      if (here != hits) statistics->lists_read_here = false;
      if (phrase + 1 == phrases) statistics->checked = true;
    } else if (statistics->lists_read_here) {
      hits = count_hits_in_list(api, fts, index, &rc);
    }
    if (rc == SQLITE_OK && hits < 0) hits = count_hits_one_by_one(api, fts, index, &rc);
    // A hit counts 1 in every column: the sum bm25 adds up hit by hit, exactly.
    frequencies[phrase] = static_cast<double>(hits);
  }
  int row_tokens = 0;
  if (rc == SQLITE_OK) rc = api->xColumnSize(fts, -1, &row_tokens);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  const double tokens = static_cast<double>(row_tokens);
  double score = 0.0;
  for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
    const double f = frequencies[phrase];
    score += statistics->idf[phrase] *
             ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * tokens / statistics->average_tokens)));
  }
  sqlite3_result_double(context, -1.0 * score);
}

}  // namespace

base::Result<void> ensure_brain_bm25(db::Connection& connection) {
  // FTS5 declares each of its functions to SQL too, so the statement prepares once it is there.
  if (connection.prepare("SELECT brain_bm25()")) return base::ok();
  sqlite3* handle = connection.handle();
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  }
  if (rc == SQLITE_OK) (void)sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (rc == SQLITE_OK && api == nullptr) rc = SQLITE_ERROR;
  if (rc == SQLITE_OK) rc = api->xCreateFunction(api, "brain_bm25", nullptr, brain_bm25, nullptr);
  if (rc != SQLITE_OK) {
    return base::Error::io(std::string("Could not register the full-text rank function: ") +
                           sqlite3_errstr(rc));
  }
  return base::ok();
}

}  // namespace varmello::vault::brain_internal
