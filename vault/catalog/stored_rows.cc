#include "vault/catalog/stored_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "vault/catalog/raw_statement_internal.h"
#include "vault/db/sqlite.h"

namespace varmello::vault {
namespace {

using internal::prepare_raw;
using internal::RawStatement;

base::Result<void> check(db::Connection& connection, int code) {
  if (code != SQLITE_OK) return base::Error::io(sqlite3_errmsg(connection.handle()));
  return base::ok();
}

// A volume of up to kReadWholeUpTo rows is read whole at the start into a flat table (about
// 120 bytes a row: 30 MB at most); a larger one a chunk at a time, this far ahead of the walk.
constexpr std::uint64_t kChunk = 4096;
constexpr std::uint64_t kLookahead = 8192;

// The columns after the row id and the path, as every reader here selects them.
constexpr std::string_view kColumns =
    "name, size, modified_ms, blake3, is_dir, extension, has_ai_md, has_par2";

std::string_view column_text(sqlite3_stmt* raw, int column) {
  return {reinterpret_cast<const char*>(sqlite3_column_text(raw, column)),
          static_cast<std::size_t>(sqlite3_column_bytes(raw, column))};
}

// Reads the columns from `first` on (name, size, ..., has_par2) into a stored row.
StoredRow read_row(sqlite3_stmt* raw, std::int64_t row_id, int first) {
  const auto is = [raw, first](int column, int type) {
    return sqlite3_column_type(raw, first + column) == type;
  };
  StoredRow row;
  row.row_id = row_id;
  row.readable = is(0, SQLITE_TEXT) && is(1, SQLITE_INTEGER) && is(2, SQLITE_INTEGER) &&
                 (is(3, SQLITE_TEXT) || is(3, SQLITE_NULL)) && is(4, SQLITE_INTEGER) &&
                 is(5, SQLITE_TEXT) && is(6, SQLITE_INTEGER) && is(7, SQLITE_INTEGER);
  if (!row.readable) return row;
  row.name = std::string(column_text(raw, first));
  row.size = static_cast<std::uint64_t>(sqlite3_column_int64(raw, first + 1));
  row.modified_ms = static_cast<std::uint64_t>(sqlite3_column_int64(raw, first + 2));
  if (is(3, SQLITE_TEXT)) row.blake3 = std::string(column_text(raw, first + 3));
  row.is_dir = sqlite3_column_int64(raw, first + 4) != 0;
  row.extension = std::string(column_text(raw, first + 5));
  row.has_badges =
      sqlite3_column_int64(raw, first + 6) != 0 || sqlite3_column_int64(raw, first + 7) != 0;
  return row;
}

}  // namespace

bool same_stored_row(const StoredRow& stored, const ScannedRow& row) {
  return stored.readable && !stored.has_badges && stored.size == row.size &&
         stored.modified_ms == row.modified_ms && stored.is_dir == row.is_dir &&
         stored.blake3 == row.blake3 && stored.name == row.name &&
         stored.extension == row.extension;
}

bool reusable_hash(const StoredRow& stored, const ScannedRow& row) {
  return stored.readable && stored.blake3 && stored.size == row.size &&
         stored.modified_ms == row.modified_ms;
}

RowIdSet::RowIdSet(std::int64_t last_row_id) {
  constexpr std::int64_t kMaxBits = std::int64_t{1} << 28;  // 32 MiB
  if (last_row_id >= 0 && last_row_id < kMaxBits) {
    bits_.assign(static_cast<std::size_t>(last_row_id) + 1, false);
  }
}

void RowIdSet::insert(std::int64_t row_id) {
  if (row_id >= 0 && static_cast<std::size_t>(row_id) < bits_.size()) {
    bits_[static_cast<std::size_t>(row_id)] = true;
  } else {
    others_.insert(row_id);
  }
}

bool RowIdSet::contains(std::int64_t row_id) const {
  if (row_id >= 0 && static_cast<std::size_t>(row_id) < bits_.size()) {
    return bits_[static_cast<std::size_t>(row_id)];
  }
  return others_.contains(row_id);
}

// The rows of a small volume: their texts in one pool and an open-addressing index by path, so
// that reading them allocates next to nothing per row.
class StoredRowMatcher::WholeVolume {
 public:
  // Reads the row id, the path and kColumns straight into the pool.
  void add(sqlite3_stmt* raw) {
    const auto is = [raw](int column, int type) {
      return sqlite3_column_type(raw, 2 + column) == type;
    };
    Row row;
    row.row_id = sqlite3_column_int64(raw, 0);
    row.path = add_text(column_text(raw, 1));
    row.readable = is(0, SQLITE_TEXT) && is(1, SQLITE_INTEGER) && is(2, SQLITE_INTEGER) &&
                   (is(3, SQLITE_TEXT) || is(3, SQLITE_NULL)) && is(4, SQLITE_INTEGER) &&
                   is(5, SQLITE_TEXT) && is(6, SQLITE_INTEGER) && is(7, SQLITE_INTEGER);
    if (row.readable) {
      row.name = add_text(column_text(raw, 2));
      row.size = static_cast<std::uint64_t>(sqlite3_column_int64(raw, 3));
      row.modified_ms = static_cast<std::uint64_t>(sqlite3_column_int64(raw, 4));
      row.has_blake3 = is(3, SQLITE_TEXT);
      if (row.has_blake3) row.blake3 = add_text(column_text(raw, 5));
      row.is_dir = sqlite3_column_int64(raw, 6) != 0;
      row.extension = add_text(column_text(raw, 7));
      row.has_badges = sqlite3_column_int64(raw, 8) != 0 || sqlite3_column_int64(raw, 9) != 0;
    }
    rows_.push_back(row);
  }

  void build_index() {
    std::size_t capacity = 16;
    while (capacity < rows_.size() * 2) capacity *= 2;
    slots_.assign(capacity, kEmpty);
    const std::size_t mask = capacity - 1;
    for (std::uint32_t i = 0; i < rows_.size(); ++i) {
      std::size_t slot = std::hash<std::string_view>{}(text(rows_[i].path)) & mask;
      while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
      slots_[slot] = i;
    }
  }

  // The row of the path, once: a row taken is not found again. `hash`: the path's
  // std::hash.
  std::optional<StoredRow> take(std::string_view path) {
    return take(path, std::hash<std::string_view>{}(path));
  }
  std::optional<StoredRow> take(std::string_view path, std::size_t hash) {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask; slots_[slot] != kEmpty; slot = (slot + 1) & mask) {
      Row& row = rows_[slots_[slot]];
      if (text(row.path) != path) continue;
      if (row.taken) return std::nullopt;
      row.taken = true;
      ++taken_;
      StoredRow stored;
      stored.row_id = row.row_id;
      stored.readable = row.readable;
      stored.name = std::string(text(row.name));
      stored.extension = std::string(text(row.extension));
      if (row.has_blake3) stored.blake3 = std::string(text(row.blake3));
      stored.size = row.size;
      stored.modified_ms = row.modified_ms;
      stored.is_dir = row.is_dir;
      stored.has_badges = row.has_badges;
      return stored;
    }
    return std::nullopt;
  }

  // Whether some row was never taken.
  bool has_untaken() const { return taken_ < rows_.size(); }
  bool empty() const { return rows_.empty(); }
  std::size_t size() const { return rows_.size(); }

  void reserve(std::size_t rows) {
    rows_.reserve(rows);
    texts_.reserve(rows * 112);
  }

 private:
  struct Text {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  struct Row {
    std::int64_t row_id = 0;
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;
    Text path, name, extension, blake3;
    bool has_blake3 = false;
    bool is_dir = false;
    bool has_badges = false;
    bool readable = true;
    bool taken = false;
  };
  static constexpr std::uint32_t kEmpty = UINT32_MAX;

  Text add_text(std::string_view text) {
    Text ref{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
    texts_.append(text);
    return ref;
  }
  std::string_view text(Text ref) const { return {texts_.data() + ref.offset, ref.length}; }

  std::vector<Row> rows_;
  std::string texts_;
  std::vector<std::uint32_t> slots_;
  std::size_t taken_ = 0;
};

// The chunks of a volume read whole, published by the reading thread as each is read.
struct StoredRowMatcher::WholeRead {
  std::mutex mutex;
  std::condition_variable more;
  // Reserved for every chunk up front, so that publishing one never moves the others.
  std::vector<std::unique_ptr<WholeVolume>> chunks;
  std::size_t published = 0;  // chunks the matching may use
  bool done = false;          // every chunk is published, or the read failed
  std::optional<base::Error> failure;
  std::size_t hint = 0;  // the matching thread's: the chunk of its last match
};

struct StoredRowMatcher::Statements {
  RawStatement chunk{nullptr, sqlite3_finalize};
  RawStatement lookup{nullptr, sqlite3_finalize};
};

StoredRowMatcher::StoredRowMatcher(std::string volume_id, std::int64_t last_row_id,
                                   std::int64_t stored_count)
    : volume_id_(std::move(volume_id)),
      last_row_id_(last_row_id),
      stored_count_(stored_count),
      statements_(std::make_unique<Statements>()),
      matched_(last_row_id) {}
StoredRowMatcher::StoredRowMatcher(StoredRowMatcher&&) noexcept = default;
StoredRowMatcher& StoredRowMatcher::operator=(StoredRowMatcher&&) noexcept = default;
StoredRowMatcher::~StoredRowMatcher() = default;

base::Result<StoredRowMatcher> StoredRowMatcher::begin(db::Connection& connection,
                                                       std::string_view volume_id,
                                                       std::int64_t read_whole_up_to) {
  StoredRowMatcher matcher = TRY(start(connection, volume_id, read_whole_up_to));
  TRY(matcher.read_whole(connection));
  return matcher;
}

base::Result<StoredRowMatcher> StoredRowMatcher::start(db::Connection& connection,
                                                       std::string_view volume_id,
                                                       std::int64_t read_whole_up_to) {
  const std::int64_t last_row_id = std::max<std::int64_t>(
      TRY(connection.query_int64("SELECT COALESCE(MAX(rowid), 0) FROM entries")), 0);
  // A catalog of one volume holds no more rows of it than row ids: counting them first would
  // only take time.
  const bool one_volume = TRY(connection.query_int64("SELECT COUNT(*) FROM volumes")) <= 1;
  std::int64_t count = last_row_id;
  if (!one_volume || last_row_id > read_whole_up_to) {
    count = std::max<std::int64_t>(
        TRY(connection.query_int64("SELECT COUNT(*) FROM entries WHERE volume_id = ?1", volume_id)),
        0);
  }
  StoredRowMatcher matcher(std::string(volume_id), last_row_id, count);
  matcher.mark_ = TRY(catalog_change_mark(connection));
  if (count == 0) {
    matcher.read_all_ = true;
    return matcher;
  }
  if (count <= read_whole_up_to) {
    matcher.whole_read_ = std::make_unique<WholeRead>();
    matcher.whole_read_->chunks.reserve(static_cast<std::size_t>(count) / kChunk + 1);
    // A volume that holds most of the catalog reads fastest in one pass over the table, in
    // row-id order; a small share of it through the key index.
    matcher.whole_from_table_ = one_volume || count * 2 >= last_row_id;
    matcher.read_all_ = true;
  }
  return matcher;
}

base::Result<void> StoredRowMatcher::read_whole(db::Connection& connection) {
  if (!whole_read_) return base::ok();
  WholeRead& read = *whole_read_;
  const auto publish = [&read](std::unique_ptr<WholeVolume> chunk,
                               std::optional<base::Error> failure) {
    {
      std::lock_guard guard(read.mutex);
      if (chunk) {
        read.chunks.push_back(std::move(chunk));
        read.published = read.chunks.size();
      }
      if (failure) read.failure = std::move(failure);
      read.done = read.done || failure.has_value();
    }
    read.more.notify_all();
  };
  const auto fail = [&](base::Error error) -> base::Result<void> {
    publish(nullptr, error);
    return error;
  };
  auto all = prepare_raw(connection,
                         "SELECT rowid, rel_path, " + std::string(kColumns) +
                             (whole_from_table_ ? " FROM entries NOT INDEXED" : " FROM entries") +
                             " WHERE volume_id = ?1");
  if (!all) return fail(all.error());
  if (auto bound =
          check(connection, sqlite3_bind_text(all->get(), 1, volume_id_.data(),
                                              static_cast<int>(volume_id_.size()), SQLITE_STATIC));
      !bound) {
    return fail(bound.error());
  }
  // Rows whose path is not text can match no scanned row.
  PathSummary paths;
  std::int64_t rows = 0;
  std::unique_ptr<WholeVolume> chunk;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(all->get())) == SQLITE_ROW) {
    ++rows;
    if (sqlite3_column_type(all->get(), 1) != SQLITE_TEXT) {
      paths.damaged = true;
      continue;
    }
    paths.add(column_text(all->get(), 1));
    if (!chunk) {
      chunk = std::make_unique<WholeVolume>();
      chunk->reserve(kChunk);
    }
    chunk->add(all->get());
    if (chunk->size() == kChunk) {
      chunk->build_index();
      publish(std::move(chunk), std::nullopt);
    }
  }
  if (code != SQLITE_DONE) return fail(base::Error::io(sqlite3_errmsg(connection.handle())));
  stored_count_ = rows;
  stored_paths_ = paths;
  if (chunk) chunk->build_index();
  publish(std::move(chunk), std::nullopt);
  {
    std::lock_guard guard(read.mutex);
    read.done = true;
  }
  read.more.notify_all();
  return base::ok();
}

void StoredRowMatcher::leave_window(std::uint64_t before) {
  while (!window_.empty() && window_.front().end <= before) {
    if (window_.front().rows->has_untaken()) window_complete_ = false;
    window_.pop_front();
  }
}

base::Result<void> StoredRowMatcher::read_ahead(db::Connection& connection, std::uint64_t until) {
  if (read_all_ || read_count_ >= until) return base::ok();
  if (!statements_->chunk) {
    // In row-id order over the table itself: the order the rows were written in.
    statements_->chunk = TRY(prepare_raw(
        connection, "SELECT rowid, rel_path, " + std::string(kColumns) +
                        " FROM entries NOT INDEXED WHERE rowid > ?2 AND rowid <= ?3 AND "
                        "volume_id = ?1 ORDER BY rowid LIMIT ?4"));
  }
  sqlite3_stmt* raw = statements_->chunk.get();
  while (!read_all_ && read_count_ < until) {
    sqlite3_reset(raw);
    TRY(check(connection, sqlite3_bind_text(raw, 1, volume_id_.data(),
                                            static_cast<int>(volume_id_.size()), SQLITE_STATIC)));
    TRY(check(connection, sqlite3_bind_int64(raw, 2, read_after_)));
    TRY(check(connection, sqlite3_bind_int64(raw, 3, last_row_id_)));
    TRY(check(connection, sqlite3_bind_int64(raw, 4, static_cast<std::int64_t>(kChunk))));
    std::uint64_t rows = 0;
    auto chunk = std::make_unique<WholeVolume>();
    chunk->reserve(kChunk);
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
      ++rows;
      const std::int64_t row_id = sqlite3_column_int64(raw, 0);
      read_after_ = row_id;
      // A row found earlier through the path index is not offered twice.
      if (sqlite3_column_type(raw, 1) != SQLITE_TEXT || matched_.contains(row_id)) continue;
      chunk->add(raw);
    }
    if (code != SQLITE_DONE) return base::Error::io(sqlite3_errmsg(connection.handle()));
    read_count_ += rows;
    if (rows < kChunk) read_all_ = true;
    if (!chunk->empty()) {
      chunk->build_index();
      window_.push_back(Chunk{std::move(chunk), read_count_});
    }
  }
  sqlite3_reset(raw);
  return base::ok();
}

base::Result<std::optional<StoredRow>> StoredRowMatcher::look_up(db::Connection& connection,
                                                                 const std::string& rel_path) {
  if (!statements_->lookup) {
    statements_->lookup = TRY(prepare_raw(
        connection, "SELECT rowid, " + std::string(kColumns) +
                        " FROM entries WHERE volume_id = ?1 AND rel_path = ?2 AND rowid <= ?3"));
  }
  sqlite3_stmt* raw = statements_->lookup.get();
  sqlite3_reset(raw);
  TRY(check(connection, sqlite3_bind_text(raw, 1, volume_id_.data(),
                                          static_cast<int>(volume_id_.size()), SQLITE_STATIC)));
  TRY(check(connection, sqlite3_bind_text(raw, 2, rel_path.data(),
                                          static_cast<int>(rel_path.size()), SQLITE_STATIC)));
  TRY(check(connection, sqlite3_bind_int64(raw, 3, last_row_id_)));
  std::optional<StoredRow> found;
  const int code = sqlite3_step(raw);
  if (code == SQLITE_ROW) {
    found = read_row(raw, sqlite3_column_int64(raw, 0), 1);
  } else if (code != SQLITE_DONE) {
    return base::Error::io(sqlite3_errmsg(connection.handle()));
  }
  sqlite3_reset(raw);
  return found;
}

std::optional<StoredRow> StoredRowMatcher::take_read_whole(std::string_view path, std::size_t hash,
                                                           std::size_t& known) {
  WholeRead& read = *whole_read_;
  // The chunk of the last match first: an unchanged tree walks in the order its rows were
  // written, so the next row is most likely there or in the chunk after it.
  for (std::size_t k = 0; k < known; ++k) {
    const std::size_t at = (read.hint + k) % known;
    if (auto found = read.chunks[at]->take(path, hash)) {
      read.hint = at;
      return found;
    }
  }
  // Not among the chunks read so far: it may come in a later one.
  while (true) {
    std::size_t now = 0;
    {
      std::unique_lock lock(read.mutex);
      read.more.wait(lock, [&] { return read.published > known || read.done; });
      now = read.published;
      if (now == known) return std::nullopt;  // read to the end, or failed
    }
    for (std::size_t at = known; at < now; ++at) {
      if (auto found = read.chunks[at]->take(path, hash)) {
        known = now;
        read.hint = at;
        return found;
      }
    }
    known = now;
  }
}

base::Result<std::vector<std::optional<StoredRow>>> StoredRowMatcher::match_read_whole(
    std::span<const ScannedRow> rows) {
  WholeRead& read = *whole_read_;
  std::size_t known = 0;
  {
    std::lock_guard guard(read.mutex);
    known = read.published;
  }
  std::vector<std::optional<StoredRow>> matches(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view path = rows[i].rel_path;
    matches[i] = take_read_whole(path, std::hash<std::string_view>{}(path), known);
    if (!matches[i]) continue;
    matched_.insert(matches[i]->row_id);
    ++matched_count_;
  }
  std::lock_guard guard(read.mutex);
  if (read.failure) return *read.failure;
  return matches;
}

base::Result<std::vector<std::optional<StoredRow>>> StoredRowMatcher::match(
    db::Connection& connection, std::span<const ScannedRow> rows) {
  if (whole_read_) return match_read_whole(rows);
  std::vector<std::optional<StoredRow>> matches(rows.size());
  if (stored_count_ == 0) return matches;
  TRY(read_ahead(connection, frontier_ + kLookahead + rows.size()));
  std::vector<std::size_t> missed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (Chunk& chunk : window_) {
      matches[i] = chunk.rows->take(rows[i].rel_path);
      if (!matches[i]) continue;
      frontier_ = std::max(frontier_, chunk.end);
      break;
    }
    if (!matches[i]) {
      missed.push_back(i);
      continue;
    }
    matched_.insert(matches[i]->row_id);
    ++matched_count_;
  }
  // Rows the window did not hold: new files, or stored rows it has not reached or let go.
  if (!read_all_ || !window_complete_) {
    for (std::size_t i : missed) {
      auto found = TRY(look_up(connection, rows[i].rel_path));
      if (!found || matched_.contains(found->row_id)) continue;
      // Not in the window: the cursor, when it reaches the row, passes it over.
      matched_.insert(found->row_id);
      ++matched_count_;
      matches[i] = std::move(found);
    }
  }
  // What the walk has gone well past is let go; the window never holds more than a few chunks.
  const std::uint64_t keep_from =
      std::max(frontier_ > kLookahead ? frontier_ - kLookahead : 0,
               read_count_ > 3 * kLookahead ? read_count_ - 3 * kLookahead : std::uint64_t{0});
  leave_window(keep_from);
  return matches;
}

}  // namespace varmello::vault
