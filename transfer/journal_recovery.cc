#include "transfer/journal_recovery.h"

#include <sqlite3.h>

#include <array>
#include <limits>
#include <string_view>
#include <system_error>

#include "base/log.h"
#include "base/set_aside.h"
#include "base/set_aside_note.h"
#include "base/sqlite_file_header.h"
#include "base/syscall.h"
#include "base/text.h"
#include "transfer/sqlite_internal.h"

namespace varmello::transfer {
namespace {

namespace fs = std::filesystem;
using internal::SqliteConnection;
using internal::SqliteTransaction;

constexpr std::array<std::string_view, 2> kCompanions = {"-wal", "-shm"};
constexpr std::array<std::string_view, 2> kTables = {"transfer_jobs", "transfer_audit_log"};
// A damaged interior page can hide every row behind it; after this many skips that found
// nothing the walk of a table ends.
constexpr int kMaxFruitlessSkips = 64;

fs::path with_suffix(const fs::path& file, std::string_view suffix) {
  fs::path out = file;
  out += suffix;
  return out;
}

bool is_damage_code(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

struct Handle {
  sqlite3* db = nullptr;
  ~Handle() { sqlite3_close_v2(db); }
};

struct Statement {
  sqlite3_stmt* statement = nullptr;
  ~Statement() { sqlite3_finalize(statement); }
};

// Renames the journal and its companions to "<name>.corrupt-<ms>" (and "-wal", "-shm" after
// it, so that SQLite still pairs them). A companion that cannot be moved is removed only when
// it is the shared-memory index, which holds no data; a log that cannot be moved stops the
// recovery, since the fresh journal would otherwise replay it.
base::Result<fs::path> set_journal_aside(const fs::path& file, std::string_view reason) {
  fs::path aside = TRY(base::set_damaged_file_aside(file, reason));
  for (std::string_view suffix : kCompanions) {
    fs::path companion = with_suffix(file, suffix);
    if (!base::sys::lstat(companion)) continue;
    auto moved = base::sys::rename(companion, with_suffix(aside, suffix));
    if (moved) continue;
    if (suffix == "-shm") {
      std::error_code ignored;
      fs::remove(companion, ignored);
      continue;
    }
    return moved.error();
  }
  return aside;
}

// Copies every row of `table` that reads from `from` into the same table of `to`, walking by
// rowid and passing over the rows a failed step hides. The number of rows copied, or the
// failure to write one (a full disk): rows that read and were not placed are no recovery.
base::Result<std::uint64_t> copy_readable_rows(sqlite3* from, sqlite3* to, std::string_view table) {
  const std::string select =
      "SELECT rowid, * FROM \"" + std::string(table) + "\" WHERE rowid >= ?1 ORDER BY rowid";
  std::uint64_t copied = 0;
  std::int64_t next = std::numeric_limits<std::int64_t>::min();
  std::int64_t gap = 1;
  int fruitless = 0;
  std::string insert_text;
  Statement insert;
  while (fruitless < kMaxFruitlessSkips) {
    Statement rows;
    if (sqlite3_prepare_v2(from, select.c_str(), -1, &rows.statement, nullptr) != SQLITE_OK) {
      return copied;  // the table itself does not read
    }
    sqlite3_bind_int64(rows.statement, 1, next);
    int code = SQLITE_ROW;
    bool read_any = false;
    while ((code = sqlite3_step(rows.statement)) == SQLITE_ROW) {
      read_any = true;
      const int columns = sqlite3_column_count(rows.statement) - 1;
      if (insert.statement == nullptr) {
        insert_text = "INSERT OR IGNORE INTO \"" + std::string(table) + "\" VALUES (";
        for (int column = 1; column <= columns; ++column) {
          insert_text += column == 1 ? "?" : ", ?";
        }
        insert_text += ")";
        if (sqlite3_prepare_v2(to, insert_text.c_str(), -1, &insert.statement, nullptr) !=
            SQLITE_OK) {
          return copied;  // a table of another shape: nothing of it can be placed
        }
      }
      sqlite3_reset(insert.statement);
      for (int column = 1; column <= columns; ++column) {
        sqlite3_bind_value(insert.statement, column, sqlite3_column_value(rows.statement, column));
      }
      // OR IGNORE passes over a row that breaks a constraint; any other failure is the write's.
      if (sqlite3_step(insert.statement) != SQLITE_DONE) {
        return internal::sqlite_error(to, "copy into the fresh journal");
      }
      ++copied;
      const std::int64_t rowid = sqlite3_column_int64(rows.statement, 0);
      if (rowid == std::numeric_limits<std::int64_t>::max()) return copied;
      next = rowid + 1;
    }
    if (code == SQLITE_DONE) return copied;
    // A step failed: the rows from `next` on sit on a page that does not read. Try further on,
    // each fruitless try twice as far.
    if (read_any) gap = 1;
    fruitless = read_any ? 0 : fruitless + 1;
    if (next > std::numeric_limits<std::int64_t>::max() - gap) return copied;
    if (next == std::numeric_limits<std::int64_t>::min()) next = 0;
    next += gap;
    gap = gap > std::numeric_limits<std::int64_t>::max() / 2 ? gap : gap * 2;
  }
  return copied;
}

struct Salvage {
  std::uint64_t jobs = 0;
  std::uint64_t audit_rows = 0;
};

// The rows that read, copied in one transaction of the fresh journal; a copy that cannot be
// written is the error (a set-aside file that does not open gives no rows).
base::Result<Salvage> salvage_rows(const fs::path& damaged, const fs::path& fresh) {
  Salvage salvage;
  Handle from;
  if (sqlite3_open_v2(damaged.c_str(), &from.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    return salvage;
  }
  SqliteConnection to = TRY(SqliteConnection::open(fresh));
  SqliteTransaction transaction =
      TRY(SqliteTransaction::begin(to, SqliteTransaction::Kind::immediate));
  salvage.jobs = TRY(copy_readable_rows(from.db, to.handle(), kTables[0]));
  salvage.audit_rows = TRY(copy_readable_rows(from.db, to.handle(), kTables[1]));
  TRY(transaction.commit());
  return salvage;
}

// Makes the fresh journal in place of the set-aside one and copies the rows that read into it;
// the note of the set-aside (written by the caller) is removed once both are done, so that an
// open that fails here (a full disk) is no recovery and the next open takes it up again.
base::Result<OpenedJournal> recover_into_fresh_journal(const fs::path& folder,
                                                       JournalRecovery recovery) {
  std::shared_ptr<JournalDb> journal = TRY(JournalDb::open(folder));
  const Salvage salvage = TRY(salvage_rows(recovery.set_aside, recovery.file));
  recovery.jobs_recovered = salvage.jobs;
  recovery.audit_rows_recovered = salvage.audit_rows;
  std::vector<ReloadedJob> unfinished = TRY(journal->load_unfinished_jobs());
  TRY(base::forget_set_aside(recovery.file));
  base::log_warn("damaged transfer journal replaced",
                 {{"message", journal_recovery_message(recovery)}});
  return OpenedJournal{std::move(journal), std::move(unfinished), std::move(recovery)};
}

// The error that refuses the journal `file`, whose reading failed with `damage`, when a newer
// SQLite than this program's last wrote it: most likely a newer version's journal whose schema
// holds syntax this SQLite does not know, of which no row would read. It is left as it is.
std::optional<base::Error> newer_journal_refusal(const fs::path& file, const std::string& damage) {
  const std::optional<std::uint32_t> writer = base::sqlite_last_writer(file);
  const auto running = static_cast<std::uint32_t>(sqlite3_libversion_number());
  if (!writer || *writer <= running) return std::nullopt;
  const std::string path = base::path_to_text(file);
  const std::string version = base::sqlite_version_text(*writer);
  const std::string own = base::sqlite_version_text(running);
  return base::Error::conflict(
             "A m\u00e1sol\u00e1si napl\u00f3t (" + path +
             ") a program egy \u00fajabb verzi\u00f3ja \u00edrta (SQLite " + version +
             "), \u00e9s ez a verzi\u00f3 (SQLite " + own +
             ") nem tudja olvasni; a f\u00e1jl \u00e9rintetlen marad. (The transfer journal " +
             path + " was written by a newer version of the program (SQLite " + version +
             ") that this version (SQLite " + own + ") cannot read; it is left as it is.)")
      .with_cause(base::Error::invalid(damage));
}

}  // namespace

std::optional<std::string> journal_damage(const fs::path& file) {
  Handle handle;
  if (sqlite3_open_v2(file.c_str(), &handle.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  sqlite3_extended_result_codes(handle.db, 1);
  sqlite3_busy_timeout(handle.db, internal::kBusyTimeoutMs);
  Statement check;
  if (sqlite3_prepare_v2(handle.db, "PRAGMA quick_check", -1, &check.statement, nullptr) !=
      SQLITE_OK) {
    if (is_damage_code(sqlite3_extended_errcode(handle.db))) return sqlite3_errmsg(handle.db);
    return std::nullopt;
  }
  int code = sqlite3_step(check.statement);
  if (code == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(check.statement, 0);
    std::string verdict = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    if (verdict == "ok") return std::nullopt;
    // The check lists every problem, one per line under a "*** in database main ***" heading:
    // the first one says enough for a notice.
    for (std::string_view line : base::split(verdict, '\n')) {
      if (!line.empty() && !line.starts_with("***")) return "integrity check: " + std::string(line);
    }
    return std::string("integrity check failed");
  }
  if (is_damage_code(sqlite3_extended_errcode(handle.db))) return sqlite3_errmsg(handle.db);
  return std::nullopt;
}

base::Result<OpenedJournal> open_journal_recovering(const fs::path& folder) {
  const fs::path file = folder / kJournalFileName;
  // An earlier open set the damaged file aside and stopped before its rows were back: the
  // journal there now is the fresh one it left, which nothing has written to since.
  if (std::optional<base::NotedSetAside> noted = base::noted_set_aside(file)) {
    return recover_into_fresh_journal(
        folder,
        JournalRecovery{.file = file, .set_aside = noted->set_aside, .reason = noted->reason});
  }
  base::Error failure = base::Error::internal("");
  {
    auto journal = JournalDb::open(folder);
    if (journal) {
      auto unfinished = (*journal)->load_unfinished_jobs();
      if (unfinished) return OpenedJournal{std::move(*journal), std::move(*unfinished), {}};
      failure = unfinished.error();
    } else {
      failure = journal.error();
    }
  }  // the failed connection is closed before the file is judged or moved
  std::optional<std::string> damage = journal_damage(file);
  if (!damage) return failure;
  if (std::optional<base::Error> newer = newer_journal_refusal(file, *damage)) {
    return std::move(*newer);
  }
  JournalRecovery recovery{.file = file, .reason = *damage};
  recovery.set_aside = TRY(set_journal_aside(file, *damage));
  if (auto noted = base::note_set_aside(file, recovery.set_aside, "damaged", *damage); !noted) {
    // Without the note a failed recovery would leave the copy forgotten: the file goes back
    // with its log, and the next open sets it aside again.
    for (std::string_view suffix : kCompanions) {
      (void)base::sys::rename(with_suffix(recovery.set_aside, suffix), with_suffix(file, suffix));
    }
    (void)base::sys::rename(recovery.set_aside, file);
    return std::move(noted).error();
  }
  return recover_into_fresh_journal(folder, std::move(recovery));
}

std::string journal_recovery_message(const JournalRecovery& recovery) {
  const std::string file = base::path_to_text(recovery.file);
  const std::string aside = base::path_to_text(recovery.set_aside);
  const std::string jobs = std::to_string(recovery.jobs_recovered);
  const std::string audit = std::to_string(recovery.audit_rows_recovered);
  return "A m\u00e1sol\u00e1si napl\u00f3 (" + file + ") s\u00e9r\u00fclt volt (" +
         recovery.reason + "): f\u00e9lretett\u00fck ide: " + aside + "; helyre\u00e1ll\u00edtva " +
         jobs + " feladat \u00e9s " + audit + " el\u0151zm\u00e9nysor. (The transfer journal " +
         file + " was damaged (" + recovery.reason + "): it was set aside as " + aside +
         "; recovered " + jobs + " jobs and " + audit + " history rows.)";
}

}  // namespace varmello::transfer
