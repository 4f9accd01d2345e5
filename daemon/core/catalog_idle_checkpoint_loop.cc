#include "daemon/core/catalog_idle_checkpoint_loop.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/blocking.h"
#include "base/log.h"
#include "daemon/core/app_state.h"
#include "transfer/journal.h"
#include "vault/catalog_idle_checkpoint.h"

namespace varmello::daemon {
namespace {

// How often the log is looked at: the copy lags the last write by the delay and at most this.
constexpr std::chrono::milliseconds kCatalogLogLookInterval{1'000};

std::uint64_t steady_now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// The vault's WAL databases, each with its idle checkpoint: "catalog.db" and the transfer
// journal in its "transfers" folder.
struct VaultLogs {
  vault::CatalogIdleCheckpoint catalog;
  vault::db::IdleLogCheckpoint transfers;
};

// One tick of each as a task for the blocking pool: the first failure, after both ran. A plain
// function: g++ 12 can lose the captures of a lambda made inside a coroutine.
std::function<base::Result<void>()> vault_logs_tick(std::shared_ptr<VaultLogs> logs) {
  return [logs = std::move(logs)]() -> base::Result<void> {
    const std::uint64_t now = steady_now_ms();
    auto catalog = logs->catalog.tick(now);
    auto transfers = logs->transfers.tick(now);
    if (!catalog) return std::move(catalog).error();
    if (!transfers) return std::move(transfers).error();
    return base::ok();
  };
}

// Waits `delay` unless the flag is raised first; true when it was.
boost::asio::awaitable<bool> stop_within(const StopFlag& stop, std::chrono::milliseconds delay) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  auto first = co_await (stop.wait() || timer.async_wait(boost::asio::use_awaitable));
  co_return first.index() == 0;
}

boost::asio::awaitable<void> run_catalog_idle_checkpoint(AppState state, StopFlag stop) {
  // A copy for background work: looking at the logs is not the user's activity.
  vault::VaultManager vault = state.vault.for_background_work();
  const std::filesystem::path journal =
      vault.vault_dir() / "transfers" / std::string(transfer::kJournalFileName);
  auto logs = std::make_shared<VaultLogs>(
      VaultLogs{vault::CatalogIdleCheckpoint(vault), vault::idle_checkpoint_of_store(journal)});
  bool failing = false;
  while (!co_await stop_within(stop, kCatalogLogLookInterval)) {
    auto ticked = co_await base::blocking(vault_logs_tick(logs));
    // A failure loses nothing (the log still holds every commit); it is said once, not every
    // second, and said again only after a tick went well.
    if (!ticked && !failing) {
      base::log_warn("vault log not copied into its database", {{"error", ticked.error()}});
    }
    failing = !ticked;
  }
}

}  // namespace

BackgroundLoop catalog_idle_checkpoint_loop() {
  return BackgroundLoop{.name = "catalog_idle_checkpoint",
                        .gate = LoopGate::always,
                        .run = run_catalog_idle_checkpoint};
}

}  // namespace varmello::daemon
