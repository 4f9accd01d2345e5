#include "vault/db/background_checkpoint.h"

#include <sqlite3.h>

#include <utility>

namespace varmello::vault::db {
namespace {

// One passive checkpoint through a connection opened for it (closed after, so that the main
// connection stays the last one and its close still removes the log). True when it ran.
bool checkpoint_once(const std::filesystem::path& database) {
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  bool ran = sqlite3_open_v2(database.c_str(), &handle, flags, nullptr) == SQLITE_OK;
  // A new connection finds the database in WAL mode, and opens its log, only with its first
  // read; a checkpoint before that copies nothing and still reports success.
  ran =
      ran && sqlite3_exec(handle, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK;
  // A passive checkpoint never calls the busy handler; SQLITE_BUSY means a lock it needs is
  // held, and the next checkpoint copies instead.
  ran = ran && sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                         nullptr) == SQLITE_OK;
  sqlite3_close_v2(handle);
  return ran;
}

}  // namespace

BackgroundCheckpoint::BackgroundCheckpoint(std::filesystem::path database)
    : database_(std::move(database)) {}

BackgroundCheckpoint::~BackgroundCheckpoint() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundCheckpoint::request() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    requested_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  }
  changed_.notify_all();
}

BackgroundCheckpoint::Done BackgroundCheckpoint::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return (!requested_ && !running_) || stopping_; });
  return done_;
}

void BackgroundCheckpoint::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    running_ = true;
    lock.unlock();
    const bool ran = checkpoint_once(database_);
    lock.lock();
    running_ = false;
    ++done_.runs;
    if (!ran) ++done_.failures;
    changed_.notify_all();
  }
}

}  // namespace varmello::vault::db
