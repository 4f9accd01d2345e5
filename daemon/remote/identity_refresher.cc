/*
 * Keeps the peer node's identity and its marker file up to date by repeating one refresh step on a
 * timer. The loop calls sync_remote_identity_once, which seeds the node, looks up the sync folder
 * and passes both to publish_node_marker. File work is packed into small function objects and run
 * through base::blocking. Failures do not end the loop, because the next pass tries everything
 * again.
 */
#include "daemon/remote/identity_refresher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/blocking.h"
#include "base/strand_spawn.h"
#include "daemon/core/app_state.h"
#include "daemon/core/background_loops.h"
#include "daemon/core/peer_node_start.h"
#include "daemon/remote/marker_files.h"
#include "sync/config/settings.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {
namespace {

// Holds only a pointer, so the environment must outlive the blocking call;
// sync_remote_identity_once awaits the result while its reference is still valid.
struct SyncFolder {
  const sync::Environment* env = nullptr;
  std::optional<std::filesystem::path> operator()() const {
    auto settings = sync::Config::load(*env);
    if (!settings) return std::nullopt;
    return settings->sync_dir;
  }
};

struct PublishMarker {
  sync::LanIdentity identity;
  std::optional<std::filesystem::path> sync_dir;
  PublishResult operator()() const {
    // The time is read when the blocking work runs, not when it is queued, so a wait for a thread
    // does not make the marker older.
    return publish_to_sync_dir(identity, sync_dir, sync::now_unix_ms_remote());
  }
};

// Waits `delay` unless the flag is raised first; true when it was.
boost::asio::awaitable<bool> stopped_within(const StopFlag& stop, std::chrono::milliseconds delay) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  // The first side to finish cancels the other. The result's index names the winner: 0 for the
  // raised flag, 1 for the elapsed timer.
  auto first = co_await (stop.wait() || timer.async_wait(boost::asio::use_awaitable));
  co_return first.index() == 0;
}

boost::asio::awaitable<void> refresh_loop(AppState state, StopFlag stop, sync::Environment env) {
  std::shared_ptr<sync::RemoteP2pNode> node = state.remote_p2p;
  if (!node || !node->enabled()) co_return;
  std::chrono::milliseconds delay{400};
  for (;;) {
    if (co_await stopped_within(stop, delay)) co_return;
    // Set before the refresh, so only the first wait is 400 ms. The 30 s count starts after a
    // refresh ends; one that takes 2 s puts the starts 32 s apart.
    delay = std::chrono::seconds(30);
    (void)co_await sync_remote_identity_once(state, env);
  }
}

}  // namespace

boost::asio::awaitable<void> publish_node_marker(std::shared_ptr<sync::RemoteP2pNode> node,
                                                 std::optional<std::filesystem::path> sync_dir,
                                                 std::shared_ptr<sync::SyncService> sync) {
  if (!node || !sync_dir) co_return;
  auto identity = co_await node->lan_identity();
  if (!identity) co_return;
  PublishMarker publish{std::move(*identity), std::move(sync_dir)};
  // Only `written` leads to a sync round. Asking for one on `refreshed` would start a round for a
  // marker that announces nothing new.
  PublishResult published = co_await base::blocking(std::move(publish));
  // An engine that did not take the round (not running, its queue full) sends the marker with
  // its next one.
  if (published == PublishResult::written && sync) (void)co_await sync->sync_now();
}

boost::asio::awaitable<std::optional<std::filesystem::path>> sync_remote_identity_once(
    AppState& state, const sync::Environment& env) {
  std::shared_ptr<sync::RemoteP2pNode> node = state.remote_p2p;
  if (!node || !node->enabled()) co_return std::nullopt;
  // Seeding comes first because the marker is built from the node's identity; in the other order a
  // changed device name would be published one pass late.
  co_await seed_peer_identity(node, state.vault, env);
  SyncFolder folder{&env};
  std::optional<std::filesystem::path> sync_dir = co_await base::blocking(std::move(folder));
  co_await publish_node_marker(node, sync_dir, state.sync);
  co_return sync_dir;
}

boost::asio::awaitable<void> refresh_peer_identity_in(AppState state, StopFlag stop,
                                                      sync::Environment env) {
  // The timer races the flag: on a strand of its own (base/README.md).
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  // The loop takes its arguments by value, so its own frame keeps the state, flag and environment
  // alive across its waits.
  co_await base::co_spawn_on(strand,
                             refresh_loop(std::move(state), std::move(stop), std::move(env)));
}

boost::asio::awaitable<void> refresh_peer_identity(AppState state, StopFlag stop) {
  sync::Environment env = sync::Environment::process();
  co_await refresh_peer_identity_in(std::move(state), std::move(stop), std::move(env));
}

}  // namespace varmello::daemon
