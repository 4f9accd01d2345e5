#include "vault/catalog_background_check_internal.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/log.h"
#include "vault/catalog_damage_internal.h"

namespace varmello::vault {

CatalogBackgroundCheck::CatalogBackgroundCheck(std::filesystem::path database_path,
                                               std::function<void(const std::string&)> on_damage)
    : database_path_(std::move(database_path)), on_damage_(std::move(on_damage)) {
  thread_ = std::thread([this] { run(); });
}

CatalogBackgroundCheck::~CatalogBackgroundCheck() { stop(); }

void CatalogBackgroundCheck::stop() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
}

void CatalogBackgroundCheck::run() {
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
  sqlite3_progress_handler(
      handle, 1000,
      [](void* self) -> int {
        return static_cast<CatalogBackgroundCheck*>(self)->stopping_.load() ? 1 : 0;
      },
      this);
  std::optional<std::string> damage = catalog_quick_check(handle);
  const bool interrupted = stopping_.load();
  sqlite3_close(handle);
  if (interrupted) return;
  finished_.store(true);
  if (damage) on_damage_(*damage);
}

}  // namespace varmello::vault
