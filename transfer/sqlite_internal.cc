/*
 * Runs SQLite calls and turns their result codes into base::Result values. An opened connection
 * prepares statements, which are bound, stepped and read column by column, while a transaction
 * brackets writes made through the same handle. Statements and transactions keep a raw pointer to
 * that handle, and failures are described from its last-error state, so the error must be read
 * before another call on the handle replaces it.
 */
#include "transfer/sqlite_internal.h"

#include "base/disk_full.h"

namespace varmello::transfer::internal {

base::Error sqlite_error(sqlite3* db, std::string_view what) {
  std::string message(what);
  message += ": ";
  message += db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  if (db != nullptr) message += " (code " + std::to_string(sqlite3_extended_errcode(db)) + ")";
  if (db != nullptr) {
    // The low byte of an extended code is its primary code: 778 (SQLITE_IOERR_WRITE) & 0xFF gives
    // 10, SQLITE_IOERR. An I/O error counts as a full disk only when the system errno says so.
    const int primary = sqlite3_extended_errcode(db) & 0xFF;
    if (primary == SQLITE_FULL ||
        (primary == SQLITE_IOERR && base::is_disk_full_errno(sqlite3_system_errno(db)))) {
      return base::disk_full_error(std::move(message));
    }
  }
  return base::Error::io(std::move(message));
}

base::Result<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  SqliteConnection connection(db);  // closes the handle SQLite returns even on failure
  if (code != SQLITE_OK) return sqlite_error(db, "sqlite3_open_v2");
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return connection;
}

base::Result<SqliteTransaction> SqliteTransaction::begin(SqliteConnection& connection, Kind kind) {
  TRY(connection.execute(kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE"));
  // Reached only once BEGIN has succeeded, so a failed begin leaves no object whose destructor
  // would roll back.
  return SqliteTransaction(connection.handle());
}

SqliteTransaction::~SqliteTransaction() {
  if (db_ != nullptr) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

base::Result<void> SqliteTransaction::commit() {
  // Clearing db_ first keeps the destructor from rolling back again, whichever way COMMIT ends.
  sqlite3* db = std::exchange(db_, nullptr);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    base::Error failure = sqlite_error(db, "sqlite3_exec COMMIT");
    // A COMMIT that fails, for instance as busy, can leave the transaction open; this ends it so
    // that the connection can begin another.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return failure;
  }
  return base::ok();
}

base::Result<void> SqliteConnection::execute(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  std::string text(sql);
  if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return sqlite_error(db_.get(), "sqlite3_exec");
  }
  return base::ok();
}

base::Result<SqliteStatement> SqliteConnection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  int code =
      sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(statement);
    return sqlite_error(db_.get(), "sqlite3_prepare_v2");
  }
  return SqliteStatement(db_.get(), statement);
}

base::Result<void> SqliteStatement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before the
  // step.
  if (sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    return sqlite_error(db_, "sqlite3_bind_text");
  }
  return base::ok();
}

base::Result<void> SqliteStatement::bind_int64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK) {
    return sqlite_error(db_, "sqlite3_bind_int64");
  }
  return base::ok();
}

base::Result<bool> SqliteStatement::step() {
  int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return sqlite_error(db_, "sqlite3_step");
}

base::Result<void> SqliteStatement::run() {
  // Rows are discarded; TRY leaves the loop on an error.
  while (TRY(step())) {
  }
  return base::ok();
}

// Ask for the type before column_text, since a conversion there leaves the reported type
// undefined.
bool SqliteStatement::column_is_text(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_TEXT;
}

bool SqliteStatement::column_is_integer(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_INTEGER;
}

std::string SqliteStatement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_.get(), column);
  // The size is asked for after the text, because fetching the text may convert the value and
  // change its byte count.
  int size = sqlite3_column_bytes(statement_.get(), column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

// SQL NULL reads as 0 here; column_is_integer tells the two apart.
std::int64_t SqliteStatement::column_int64(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

}  // namespace varmello::transfer::internal
