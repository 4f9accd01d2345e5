#include "daemon/account/remote_command_poller.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "auth/egress_guard.h"
#include "auth/http_client.h"
#include "auth/service.h"
#include "base/strand_spawn.h"
#include "daemon/account/cloud_calls.h"
#include "daemon/account/remote_commands.h"
#include "daemon/core/app_state.h"
#include "daemon/network/egress.h"
#include "daemon/profiles/active_profile.h"

namespace varmello::daemon {

namespace asio = boost::asio;

namespace {

// Whether the stop flag went up before `due`.
asio::awaitable<bool> stopped_before(const StopFlag& stop,
                                     std::chrono::steady_clock::time_point due) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, due);
  auto first = co_await (stop.wait() || timer.async_wait(asio::use_awaitable));
  co_return first.index() == 0;
}

}  // namespace

asio::awaitable<void> poll_remote_commands_once(AppState& state, const auth::HttpClient& client) {
  // The mode in force, not only the saved one: before the terms are accepted every call would
  // be refused (and logged and audited, a token refresh included) at each tick, and a cloud on
  // this machine or the private network would be reached before the user has chosen.
  if (state_egress_guard(state)->local_only()) co_return;
  auto profile = co_await profiles::load_enriched_profile(state);
  if (!profile || !profile->sync_mask.cloud_sync_enabled) co_return;
  auto token = co_await state.auth->access_token();
  if (!token) co_return;
  // The run's result and error are dropped: the next tick tries again.
  (void)co_await poll_and_execute_remote_commands(state, client, token->reveal());
  token->wipe();
}

namespace {

asio::awaitable<void> poll_loop(AppState state, StopFlag stop) {
  if (!state.auth) co_return;
  const auth::HttpClient client =
      auth::build_http_client(std::string(kAccountUserAgent), std::chrono::seconds(25));
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    if (co_await stopped_before(stop, due)) co_return;
    co_await poll_remote_commands_once(state, client);
    const auto now = std::chrono::steady_clock::now();
    do {
      due += kRemoteCommandPollPeriod;
    } while (due <= now);
  }
}

asio::awaitable<void> run_poller(AppState state, StopFlag stop) {
  // The timer races the flag: on a strand of its own (base/README.md).
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await base::co_spawn_on(strand, poll_loop(std::move(state), std::move(stop)));
}

}  // namespace

BackgroundLoop vurad_remote_command_poller_loop() {
  return BackgroundLoop{
      .name = "vurad_remote_command_poller", .gate = LoopGate::always, .run = run_poller};
}

}  // namespace varmello::daemon
