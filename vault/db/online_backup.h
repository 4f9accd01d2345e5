#pragma once
// A copy of a live database made with SQLite's online backup, a few pages at a time: the copy
// is one consistent state of the database, the log's commits included, and a write made through
// the source connection between two steps goes into the copy as well (SQLite carries it over),
// so the copy never starts again. The caller holds whatever lock guards the source connection
// around each step only, so the source's other users wait one step at a time, not for the
// whole copy.

#include <filesystem>

#include "base/result.h"

struct sqlite3;
struct sqlite3_backup;

namespace varmello::vault::db {

class Connection;

class OnlineBackup {
 public:
  // Creates the file `destination` (it must not exist) and prepares the copy of `source`'s main
  // database into it. The destination keeps no journal and is not synced while it is written:
  // `finish` syncs it once, and an unfinished copy is thrown away by the caller.
  static base::Result<OnlineBackup> start(Connection& source,
                                          const std::filesystem::path& destination);
  OnlineBackup(OnlineBackup&& other) noexcept;
  OnlineBackup& operator=(OnlineBackup&&) = delete;
  OnlineBackup(const OnlineBackup&) = delete;
  OnlineBackup& operator=(const OnlineBackup&) = delete;
  // Abandons an unfinished copy (the destination file is left for the caller to remove); this
  // touches the source connection too, so it runs while that is the caller's alone.
  ~OnlineBackup();

  // Copies up to `pages` more pages; true once every page is copied. Only while the source
  // connection is the caller's alone.
  base::Result<bool> step(int pages);
  // Pages copied so far and pages of the source, as of the last step.
  int copied_pages() const;
  int total_pages() const;
  // Ends the copy (while the source connection is the caller's alone) and closes the
  // destination. The file is not synced yet: the caller syncs it before it names it.
  base::Result<void> finish();

 private:
  OnlineBackup(sqlite3* destination, sqlite3_backup* backup)
      : destination_(destination), backup_(backup) {}
  void release();

  sqlite3* destination_ = nullptr;
  sqlite3_backup* backup_ = nullptr;
};

}  // namespace varmello::vault::db
