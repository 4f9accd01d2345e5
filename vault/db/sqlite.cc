/*
 * Runs connections, prepared statements, transactions and online backups on SQLite's C API and
 * turns failing result codes into base::Error values. Connection::open sets up a handle, and
 * prepare makes a Statement that keeps that raw handle beside its own, so both can pass failures
 * to database_error. That function picks the kind of error and reports damage to the connection's
 * listener, found in a process-wide map keyed by handle. A statement is bound, stepped to a row,
 * read, then stepped again or reset. Transaction works by sending BEGIN, COMMIT and ROLLBACK
 * through execute_batch.
 */
#include "vault/db/sqlite.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "base/disk_full.h"
#include "vault/db/unicode_lower_function.h"

namespace varmello::vault::db {
namespace {

// Whether SQLite failed for want of space: SQLITE_FULL, or an I/O error (writing the log, growing
// the shared-memory file on open) whose system error is ENOSPC.
bool failed_for_space(sqlite3* connection, int code) {
  // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xFF is 10, SQLITE_IOERR.
  const int primary = code & 0xFF;
  if (primary == SQLITE_FULL) return true;
  return primary == SQLITE_IOERR && connection != nullptr &&
         base::is_disk_full_errno(sqlite3_system_errno(connection));
}

using DamageListener = std::function<void(const std::string&)>;

// The damage listeners by connection. Looked up only when a call fails with damage, so the
// one lock costs the other calls nothing.
struct DamageListeners {
  std::mutex mutex;
  // An entry must be erased before its handle is closed, since a later connection may get the same
  // address.
  std::map<sqlite3*, std::shared_ptr<const DamageListener>> by_connection;
};

DamageListeners& damage_listeners() {
  static DamageListeners listeners;
  return listeners;
}

// The shared pointer is copied under the lock and called after it is released. The listener
// therefore stays alive if it is replaced meanwhile, and a slow one does not hold up other
// connections.
void tell_damage(sqlite3* connection, const std::string& message) {
  std::shared_ptr<const DamageListener> listener;
  {
    DamageListeners& listeners = damage_listeners();
    std::lock_guard lock(listeners.mutex);
    auto found = listeners.by_connection.find(connection);
    if (found == listeners.by_connection.end()) return;
    listener = found->second;
  }
  (*listener)(message);
}

// SQLite's message for the last failure on `connection`, or the text of `code` without one.
base::Error database_error(sqlite3* connection, int code) {
  // sqlite3_errmsg describes the latest call on the connection, so this has to run before the
  // connection is used again or closed. The text is copied into the string.
  std::string message = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
  if (message.empty()) message = sqlite3_errstr(code);
  if (failed_for_space(connection, code)) return base::disk_full_error(std::move(message));
  const int primary = code & 0xFF;
  // Damage is reported to the listener and then still returned to the caller as an I/O error
  // below.
  if ((primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) && connection != nullptr) {
    tell_damage(connection, message);
  }
  // Comparing the primary code also catches the extended forms: SQLITE_BUSY_SNAPSHOT is 517, and
  // 517 & 0xFF is 5, SQLITE_BUSY.
  if (primary == SQLITE_CONSTRAINT || primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return base::Error::conflict(std::move(message));
  }
  return base::Error::io(std::move(message));
}

std::string_view type_name(ColumnType type) {
  switch (type) {
    case ColumnType::integer:
      return "Integer";
    case ColumnType::real:
      return "Real";
    case ColumnType::text:
      return "Text";
    case ColumnType::blob:
      return "Blob";
    case ColumnType::null:
      return "Null";
  }
  return "Unknown";
}

}  // namespace

// The source is left with null handles, and finalizing a null statement does nothing, so its
// destructor has no effect.
Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a self-move would finalize the statement and lose it.
  if (this != &other) {
    sqlite3_finalize(statement_);
    connection_ = std::exchange(other.connection_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

// Parameters count from 1, and an index out of range is an error. A statement that has been
// stepped must be reset before it is bound again, or SQLite refuses the call.
base::Result<void> Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement_, index, value);
  if (rc != SQLITE_OK) return database_error(connection_, rc);
  return base::ok();
}

base::Result<void> Statement::bind(int index, double value) {
  // SQLite stores a NaN as NULL.
  const int rc = sqlite3_bind_double(statement_, index, value);
  if (rc != SQLITE_OK) return database_error(connection_, rc);
  return base::ok();
}

base::Result<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away before
  // the step. The explicit size means no terminator is needed.
  const int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
  if (rc != SQLITE_OK) return database_error(connection_, rc);
  return base::ok();
}

base::Result<void> Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(statement_, index);
  if (rc != SQLITE_OK) return database_error(connection_, rc);
  return base::ok();
}

// After a false result, another step without a reset starts the statement over, which would run an
// INSERT twice.
base::Result<bool> Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return database_error(connection_, rc);
}

base::Result<void> Statement::run() {
  // Rows are discarded, and TRY leaves the function at the first failing step.
  while (TRY(step())) {
  }
  return base::ok();
}

base::Result<void> Statement::reset() {
  // sqlite3_reset returns the error of the last step again, so a reset after a failed step reports
  // that failure although the statement is back at its start.
  const int rc = sqlite3_reset(statement_);
  if (rc != SQLITE_OK) return database_error(connection_, rc);
  return base::ok();
}

int Statement::column_count() const { return sqlite3_column_count(statement_); }

std::string_view Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(statement_, column);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(statement_); }

std::string_view Statement::parameter_name(int index) const {
  const char* name = sqlite3_bind_parameter_name(statement_, index);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

ColumnType Statement::column_type(int column) const {
  // This is the type of the value in the current row, not the declared type of the column, so it
  // can differ from row to row.
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::integer;
    case SQLITE_FLOAT:
      return ColumnType::real;
    case SQLITE_TEXT:
      return ColumnType::text;
    case SQLITE_BLOB:
      return ColumnType::blob;
    default:
      return ColumnType::null;
  }
}

bool Statement::column_is_null(int column) const { return column_type(column) == ColumnType::null; }

base::Error Statement::column_type_error(int column) const {
  // The index is checked first because the name and type below exist only for a real column.
  if (column < 0 || column >= column_count()) {
    return base::Error::invalid("Invalid column index: " + std::to_string(column));
  }
  const char* name = sqlite3_column_name(statement_, column);
  return base::Error::invalid("Invalid column type " + std::string(type_name(column_type(column))) +
                              " at index: " + std::to_string(column) +
                              ", name: " + (name != nullptr ? name : ""));
}

base::Result<std::int64_t> Statement::column_int64(int column) const {
  // SQLite would convert silently, reading the text 'many' as 0, so the type is checked before the
  // value is fetched.
  if (column < 0 || column >= column_count() || column_type(column) != ColumnType::integer) {
    return column_type_error(column);
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

base::Result<double> Statement::column_double(int column) const {
  if (column < 0 || column >= column_count()) return column_type_error(column);
  const ColumnType type = column_type(column);
  // An integer is accepted too, but beyond 2^53 it may be rounded to the nearest double.
  if (type != ColumnType::real && type != ColumnType::integer) return column_type_error(column);
  return sqlite3_column_double(statement_, column);
}

base::Result<std::string> Statement::column_text(int column) const {
  auto text = column_text_if_text(column);
  if (!text) return column_type_error(column);
  return std::move(*text);
}

std::optional<std::string> Statement::column_text_if_text(int column) const {
  auto text = column_text_view_if_text(column);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string_view> Statement::column_text_view_if_text(int column) const {
  if (column < 0 || column >= column_count() || column_type(column) != ColumnType::text) {
    return std::nullopt;
  }
  // The text is fetched before its size, so that the size counts the bytes of the UTF-8 form just
  // returned. Using that size keeps zero bytes inside the text.
  const auto* bytes = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (bytes == nullptr) return std::nullopt;  // out of memory: the caller reads it again
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    // The name a"b becomes "a""b".
    if (c == '"') out += '"';
  }
  return out + "\"";
}

namespace {

// SQLite counts the memory it holds under one process-wide mutex at every allocation unless told
// not to before it starts: connections writing on several threads at once (a scan's search
// tables are built beside its write) then wait on each other. Nothing here reads those counts.
void configure_sqlite_once() {
  static std::once_flag once;
  // The setting takes effect only before SQLite is initialized; later the call fails, which is
  // ignored, and SQLite goes on with its counts. call_once makes other threads wait until it is
  // done.
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

base::Result<Connection> Connection::open(const std::filesystem::path& path) {
  // This must come before sqlite3_open_v2, which initializes SQLite.
  configure_sqlite_once();
  // c_str() would end at the NUL, and a file with a shorter name would be opened.
  if (path.native().find('\0') != std::string::npos) {
    return base::Error::invalid("path contains a NUL byte");
  }
  sqlite3* handle = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still return a handle, which holds the message and has to be closed. The
    // error is therefore built first; closing a null handle does nothing.
    base::Error error = database_error(handle, rc);
    sqlite3_close(handle);
    return error;
  }
  // From here the Connection owns the handle, so the early return below closes it, after the error
  // has been built from it.
  Connection connection(handle);
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  if (const int registered = register_unicode_lower(handle); registered != SQLITE_OK) {
    return database_error(handle, registered);
  }
  return connection;
}

// The listener's map entry needs no change, as it is keyed by the handle that moves along; only
// the duty to erase it passes over.
Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      has_damage_listener_(std::exchange(other.has_damage_listener_, false)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    drop_damage_listener();
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    has_damage_listener_ = std::exchange(other.has_damage_listener_, false);
  }
  return *this;
}

Connection::~Connection() {
  drop_damage_listener();
  // sqlite3_close_v2 puts off the real close until the remaining statements are finalized, so a
  // Statement that outlives its Connection does not hold a dangling handle.
  sqlite3_close_v2(handle_);
}

void Connection::set_damage_listener(std::function<void(const std::string&)> listener) {
  // A moved-from connection has no handle to serve as a key.
  if (handle_ == nullptr) return;
  DamageListeners& listeners = damage_listeners();
  std::lock_guard lock(listeners.mutex);
  // This replaces an earlier listener; a call to the old one already under way keeps it alive
  // through its own pointer.
  listeners.by_connection[handle_] = std::make_shared<const DamageListener>(std::move(listener));
  has_damage_listener_ = true;
}

void Connection::drop_damage_listener() {
  // The flag spares connections without a listener the process-wide lock.
  if (!has_damage_listener_) return;
  DamageListeners& listeners = damage_listeners();
  std::lock_guard lock(listeners.mutex);
  listeners.by_connection.erase(handle_);
  has_damage_listener_ = false;
}

base::Result<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated text; the batches are constants, so one copy is cheap.
  const std::string text(sql);
  const int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return database_error(handle_, rc);
  return base::ok();
}

base::Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  const int rc =
      sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return database_error(handle_, rc);
  }
  // Blank text or a lone comment compiles without error to no statement at all.
  if (statement == nullptr) return base::Error::invalid("empty SQL statement");
  return Statement(handle_, statement);
}

// Rows changed by triggers are not counted, and a SELECT leaves the number as it was.
std::int64_t Connection::changes() const { return sqlite3_changes64(handle_); }

base::Result<void> Connection::backup_to(const std::filesystem::path& destination) {
  sqlite3* target = nullptr;
  int rc = sqlite3_open_v2(destination.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc != SQLITE_OK) {
    base::Error error = database_error(target, rc);
    sqlite3_close(target);
    return error;
  }
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", handle_, "main");
  if (backup == nullptr) {
    // SQLite records a failure to start the backup on the target connection, not on the source.
    base::Error error = database_error(target, sqlite3_errcode(target));
    sqlite3_close(target);
    return error;
  }
  // With -1 all pages are copied in one call, so SQLITE_DONE is the only full success. A busy or
  // locked database ends the backup with an error; there is no retry.
  rc = sqlite3_backup_step(backup, -1);
  // The backup is finished whatever the step returned, because that frees it and the target cannot
  // be closed while it is open.
  const int finish_rc = sqlite3_backup_finish(backup);
  base::Result<void> result = base::ok();
  if (rc != SQLITE_DONE) {
    result = database_error(target, rc);
  } else if (finish_rc != SQLITE_OK) {
    result = database_error(target, finish_rc);
  }
  const int close_rc = sqlite3_close(target);
  // A close failure is reported only when nothing failed earlier. Its message comes from the code
  // alone, without using the target again.
  if (result && close_rc != SQLITE_OK) result = database_error(nullptr, close_rc);
  return result;
}

base::Result<Transaction> Transaction::begin(Connection& connection) {
  // If BEGIN fails, TRY returns before a Transaction exists, so nothing is rolled back. A nested
  // begin therefore fails and leaves the outer transaction untouched.
  TRY(connection.execute_batch("BEGIN IMMEDIATE"));
  return Transaction(connection);
}

base::Result<Transaction> Transaction::begin_exclusive(Connection& connection) {
  TRY(connection.execute_batch("BEGIN EXCLUSIVE"));
  return Transaction(connection);
}

// The guard keeps a pointer to the Connection, which must stay in place and outlive it. The
// moved-from guard holds null and rolls nothing back.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  // The result is dropped since a destructor cannot return it. After some errors, such as a full
  // disk, SQLite may have rolled back already, and this ROLLBACK then merely fails.
  if (connection_ != nullptr) (void)connection_->execute_batch("ROLLBACK");
}

base::Result<void> Transaction::commit() {
  // The pointer is cleared first, so the destructor does nothing after a commit, failed or not,
  // and a second commit returns the error below.
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return base::Error::internal("transaction already finished");
  auto committed = connection->execute_batch("COMMIT");
  if (!committed) {
    (void)connection->execute_batch("ROLLBACK");
    // A COMMIT that fails, for example as busy, can leave the transaction open, hence the
    // ROLLBACK. The error returned is the one from COMMIT, whose message was copied before
    // ROLLBACK ran.
    return committed;
  }
  return base::ok();
}

}  // namespace varmello::vault::db
