#include "vault/catalog/trigram_list_sizes_internal.h"

#include <sqlite3.h>

#include <algorithm>

namespace varmello::vault::internal {
namespace {

// The directory's keys are the index's own: a prefix byte for the main index, then the term.
constexpr char kMainIndexPrefix = '0';
// More segments than an index keeps after its merges: the directory is then not read.
constexpr std::size_t kMaxSegments = 64;
// A leaf page holds a list's rows at a byte or more each (the gaps between row ids), about this
// many at most: a list of more pages than the catalog's tenth of rows could fill is that common.
constexpr double kRowsPerPage = 4000;
constexpr double kCommonShare = 0.1;

base::Error read_failure(db::Connection& connection) {
  return base::Error::io(std::string("The catalog could not be read: ") +
                         sqlite3_errmsg(connection.handle()));
}

// The page column (the page number shifted up one bit, its low bit a flag) of the statement's one
// row after binding `segment` and `key`; nothing when there is none.
base::Result<std::optional<std::int64_t>> page_of(db::Connection& connection, sqlite3_stmt* raw,
                                                  std::int64_t segment, std::string_view key) {
  sqlite3_reset(raw);
  if (sqlite3_bind_int64(raw, 1, segment) != SQLITE_OK ||
      sqlite3_bind_blob(raw, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK) {
    return read_failure(connection);
  }
  const int code = sqlite3_step(raw);
  if (code == SQLITE_DONE) return std::optional<std::int64_t>();
  if (code != SQLITE_ROW) return read_failure(connection);
  return std::optional<std::int64_t>(sqlite3_column_int64(raw, 0) >> 1);
}

}  // namespace

base::Result<std::optional<TrigramListSizes>> TrigramListSizes::open(db::Connection& connection) {
  using Sizes = std::optional<TrigramListSizes>;
  auto next_segment = prepare_raw(
      connection, "SELECT segid FROM entries_search_idx WHERE segid > ?1 ORDER BY segid LIMIT 1");
  auto at = prepare_raw(connection,
                        "SELECT pgno FROM entries_search_idx WHERE segid = ?1 AND term <= ?2 "
                        "ORDER BY term DESC LIMIT 1");
  auto after = prepare_raw(connection,
                           "SELECT pgno FROM entries_search_idx WHERE segid = ?1 AND term > ?2 "
                           "ORDER BY term LIMIT 1");
  if (!next_segment || !at || !after) return Sizes();
  std::vector<std::int64_t> segments;
  std::int64_t last = -1;
  for (;;) {
    sqlite3_stmt* raw = next_segment->get();
    sqlite3_reset(raw);
    if (sqlite3_bind_int64(raw, 1, last) != SQLITE_OK) return read_failure(connection);
    const int code = sqlite3_step(raw);
    if (code == SQLITE_DONE) break;
    if (code != SQLITE_ROW) return read_failure(connection);
    last = sqlite3_column_int64(raw, 0);
    segments.push_back(last);
    if (segments.size() > kMaxSegments) return Sizes();
  }
  return Sizes(
      TrigramListSizes(connection, std::move(segments), std::move(*at), std::move(*after)));
}

base::Result<std::int64_t> TrigramListSizes::pages_of(std::string_view trigram) {
  std::string key(1, kMainIndexPrefix);
  key.append(trigram);
  std::int64_t pages = 0;
  for (std::int64_t segment : segments_) {
    const std::optional<std::int64_t> first = TRY(page_of(*connection_, at_.get(), segment, key));
    const std::optional<std::int64_t> next = TRY(page_of(*connection_, after_.get(), segment, key));
    // A term past the segment's last directory term runs to the segment's end, which the
    // directory does not give: it counts as one page.
    pages += first && next ? std::max<std::int64_t>(*next - *first, 0) + 1 : 1;
  }
  return pages;
}

base::Result<std::vector<std::string>> narrowing_trigrams(db::Connection& connection,
                                                          std::vector<std::string> trigrams,
                                                          double row_count) {
  if (trigrams.size() < 2) return trigrams;
  std::optional<TrigramListSizes> sizes = TRY(TrigramListSizes::open(connection));
  if (!sizes) return trigrams;
  std::vector<std::int64_t> pages;
  for (const std::string& trigram : trigrams) pages.push_back(TRY(sizes->pages_of(trigram)));
  const std::size_t shortest =
      static_cast<std::size_t>(std::min_element(pages.begin(), pages.end()) - pages.begin());
  // Each segment may count one page of the list's neighbours at each end.
  const double common_pages =
      kCommonShare * row_count / kRowsPerPage + 2 * static_cast<double>(sizes->segments());
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < trigrams.size(); ++i) {
    if (i == shortest || static_cast<double>(pages[i]) <= common_pages) {
      kept.push_back(std::move(trigrams[i]));
    }
  }
  return kept;
}

}  // namespace varmello::vault::internal
