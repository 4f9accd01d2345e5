#include "transfer/transfer_test_support.h"

#include <sqlite3.h>

namespace varmello::transfer::test_support {

std::optional<JournalRow> read_journal_row(const fs::path& journal_dir, const std::string& job_id) {
  sqlite3* db = nullptr;
  std::optional<JournalRow> row;
  if (sqlite3_open((journal_dir / "transfers.db").c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT status, job_json, meta_json FROM transfer_jobs WHERE id = ?1",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, job_id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
      };
      row = JournalRow{text(0), text(1), text(2)};
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return row;
}

void execute_on_journal(const fs::path& journal_dir, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((journal_dir / "transfers.db").c_str(), &db), SQLITE_OK);
  // The manager may be writing a job row at this moment: wait for its lock, as it waits for ours.
  sqlite3_busy_timeout(db, 30'000);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

}  // namespace varmello::transfer::test_support
