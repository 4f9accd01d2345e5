#pragma once
// The page check of "catalog.db" that an open after a clean close leaves for later: `PRAGMA
// quick_check` on a connection of its own, read-only, in a thread at the lowest priority, so the
// open answers at once and the service's own connection is never held up by it (in WAL mode a
// reader waits for no writer). What it finds goes the way of damage SQLite reports while the
// service runs (catalog_notice_internal.h): the mark for the next open and the notice now. It
// starts a few seconds after the open, so that a process that opens the catalog for one search
// and ends does not read the file beside it.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace varmello::vault {

class CatalogBackgroundCheck {
 public:
  // Starts the check of the catalog at `database_path`; `on_damage` gets the finding (called on
  // the check's thread, at most once, never after stop).
  CatalogBackgroundCheck(std::filesystem::path database_path,
                         std::function<void(const std::string&)> on_damage);
  ~CatalogBackgroundCheck();
  CatalogBackgroundCheck(const CatalogBackgroundCheck&) = delete;
  CatalogBackgroundCheck& operator=(const CatalogBackgroundCheck&) = delete;

  // Interrupts the check (sqlite3_interrupt, which the page check heeds between pages) and waits
  // for its thread.
  void stop();
  // Whether the check ran to its end (with or without a finding).
  bool finished() const { return finished_.load(); }

 private:
  void run();

  std::filesystem::path database_path_;
  std::function<void(const std::string&)> on_damage_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;      // behind mutex_
  sqlite3* handle_ = nullptr;  // behind mutex_: the check's connection while it is open
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace varmello::vault
