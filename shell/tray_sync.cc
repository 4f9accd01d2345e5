#include "shell/tray_sync.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <exception>
#include <future>
#include <string>
#include <utility>

#include "base/log.h"
#include "sync/service/sync_service.h"

namespace varmello::shell {

namespace {

namespace asio = boost::asio;

// Plain coroutines with their arguments by value: the service handle is a clone that keeps the
// engine reachable for as long as the request runs.
asio::awaitable<void> send_request(sync::SyncService service, TraySyncRequest request,
                                   std::function<void(base::Result<void>)> answered) {
  base::Result<void> outcome = base::Error::internal("no answer");
  try {
    if (request == TraySyncRequest::SyncNow) {
      outcome = co_await service.sync_now();
    } else {
      outcome = co_await service.toggle_pause();
    }
  } catch (const std::exception& error) {
    outcome = base::Error::internal(error.what());
  }
  if (answered) answered(std::move(outcome));
}

asio::awaitable<std::string> dashboard_folder(sync::SyncService service) {
  auto dashboard = co_await service.dashboard();
  co_return dashboard.sync_dir;
}

}  // namespace

std::filesystem::path default_sync_folder() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (const char* value = std::getenv(name); value != nullptr)
      return std::filesystem::path(value) / "Varmello";
  }
  return std::filesystem::path(".") / "Varmello";
}

void request_tray_sync(asio::io_context& runtime, const sync::SyncService& service,
                       TraySyncRequest request, std::function<void(base::Result<void>)> answered) {
  asio::co_spawn(runtime, send_request(service, request, std::move(answered)), asio::detached);
}

std::filesystem::path tray_sync_folder(asio::io_context& runtime, const sync::SyncService& service,
                                       std::chrono::milliseconds limit) {
  std::future<std::string> folder =
      asio::co_spawn(runtime, dashboard_folder(service), asio::use_future);
  // A service that does not answer must not freeze the menu's thread for good.
  if (folder.wait_for(limit) == std::future_status::ready) {
    try {
      std::string dir = folder.get();
      if (!dir.empty()) return dir;
    } catch (const std::exception& error) {
      base::log_warn("tray: the sync dashboard failed: " + std::string(error.what()));
    }
  } else {
    base::log_warn("tray: the sync dashboard did not answer; opening the default sync folder");
  }
  return default_sync_folder();
}

}  // namespace varmello::shell
