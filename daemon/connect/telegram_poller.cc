#include "daemon/connect/telegram_poller.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

#include "base/log.h"
#include "base/strand_spawn.h"
#include "connect/channel_settings.h"
#include "daemon/connect/telegram_sync.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/network_mode.h"
#include "sync/config/sovereignty.h"
#include "vault/connectors/channel_store.h"

namespace varmello::daemon {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::seconds kFirstPollDelay{4};
constexpr std::chrono::seconds kPollPause{5};

std::atomic<bool>& poll_in_flight() {
  static std::atomic<bool> flag = false;
  return flag;
}

bool is_polled(const vault::ConnectChannelDto& channel) {
  if (channel.provider != "telegram" || !channel.enabled || !channel.has_secret) return false;
  const connect::ConfigMap config = connect::parse_config_map(channel.config_json);
  auto poll = config.find("poll_enabled");
  return !(poll != config.end() && poll->is_boolean() && !poll->get<bool>());
}

asio::awaitable<bool> stopped_within(const StopFlag& stop, std::chrono::seconds delay) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  auto first = co_await (stop.wait() || timer.async_wait(asio::use_awaitable));
  co_return first.index() == 0;
}

asio::awaitable<void> loop(AppState state, StopFlag stop) {
  bool first = true;
  for (;;) {
    const std::chrono::seconds wait = first ? kFirstPollDelay : kPollPause;
    first = false;
    if (co_await stopped_within(stop, wait)) co_return;
    co_await run_telegram_poll_pass(state);
  }
}

asio::awaitable<void> run_loop(AppState state, StopFlag stop) {
  // The timer races the flag: on a strand of its own.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await base::co_spawn_on(strand, loop(std::move(state), std::move(stop)));
}

}  // namespace

// Whether the service may reach outside now: not in the local-only mode, and not before the
// terms are accepted (the egress guard counts that as local-only too, and would log and audit a
// refusal for each channel on every pass).
static bool polling_allowed(const AppState& state) {
  const std::filesystem::path config_dir = updater_base_dir(state.workspaces_dir);
  return sync::load_network_sovereignty_profile(config_dir).mode !=
             sync::NetworkSovereigntyMode::LocalOnly &&
         terms_accepted_in(config_dir);
}

static asio::awaitable<void> poll_channels(AppState& state) {
  if (!polling_allowed(state)) co_return;
  auto list = [vault = state.vault.clone()]() mutable {
    auto channels = vault::list_connect_channels(vault);
    return channels ? std::move(*channels) : std::vector<vault::ConnectChannelDto>();
  };
  auto channels = co_await blocking_task(std::move(list));
  if (!channels) co_return;
  for (const vault::ConnectChannelDto& channel : *channels) {
    if (!is_polled(channel)) continue;
    auto synced = co_await sync_telegram_channel_internal(state, channel, true);
    if (!synced) {
      base::log_debug("Telegram background poll failed: " + synced.error().to_string(),
                      {{"channel_id", channel.id}});
    }
  }
}

asio::awaitable<bool> run_telegram_poll_pass(AppState& state) {
  bool expected = false;
  if (!poll_in_flight().compare_exchange_strong(expected, true)) co_return false;
  const bool local_only = !polling_allowed(state);
  if (!local_only) {
    try {
      co_await poll_channels(state);
    } catch (...) {
      poll_in_flight().store(false);
      throw;
    }
  }
  poll_in_flight().store(false);
  co_return !local_only;
}

BackgroundLoop telegram_poller_loop() {
  return BackgroundLoop{.name = "telegram_poller", .gate = LoopGate::not_isolated, .run = run_loop};
}

}  // namespace varmello::daemon
