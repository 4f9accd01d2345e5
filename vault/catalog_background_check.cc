#include "vault/catalog_background_check_internal.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include "base/log.h"
#include "vault/catalog_damage_internal.h"

namespace varmello::vault {
namespace {

// How long after the open the check starts.
constexpr std::chrono::seconds kStartDelay{2};

}  // namespace

CatalogBackgroundCheck::CatalogBackgroundCheck(std::filesystem::path database_path,
                                               std::function<void(const std::string&)> on_damage)
    : database_path_(std::move(database_path)), on_damage_(std::move(on_damage)) {
  thread_ = std::thread([this] { run(); });
}

CatalogBackgroundCheck::~CatalogBackgroundCheck() { stop(); }

void CatalogBackgroundCheck::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (handle_ != nullptr) sqlite3_interrupt(handle_);
  }
  stopped_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CatalogBackgroundCheck::run() {
  {
    std::unique_lock lock(mutex_);
    if (stopped_.wait_for(lock, kStartDelay, [this] { return stopping_; })) return;
  }
  // The lowest priority for this thread alone: on a busy machine the check waits for the user's
  // work rather than the other way round.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  sqlite3* handle = nullptr;
  const int opened = sqlite3_open_v2(database_path_.c_str(), &handle,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) {
    base::log_warn("catalog background check not started",
                   {{"file", database_path_}, {"error", std::string(sqlite3_errstr(opened))}});
    sqlite3_close(handle);
    return;
  }
  // Another connection's write lock makes the reader wait a little, not fail at once.
  sqlite3_busy_timeout(handle, 5000);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      sqlite3_close(handle);
      return;
    }
    handle_ = handle;
  }
  std::optional<std::string> damage = catalog_quick_check(handle);
  bool interrupted = false;
  {
    std::lock_guard lock(mutex_);
    handle_ = nullptr;
    interrupted = stopping_;
  }
  sqlite3_close(handle);
  if (interrupted) return;
  finished_.store(true);
  if (damage) on_damage_(*damage);
}

}  // namespace varmello::vault
