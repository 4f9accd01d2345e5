// The automatic check loop: nothing before the terms are accepted; then the first check 25 s
// later (QUENDRIAL_UPDATE_FIRST_CHECK_SECS sets another delay, as tests do), then every
// `check_interval_hours`; in "notify" a newer release is staged, in "auto" installed, in
// "manual" nothing is asked. Each check reads the mode then in force (the program's network
// profile, so "Start offline" or a local-only sync setting means no request at all).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <cstdlib>

#include "base/blocking.h"
#include "base/log.h"
#include "base/strand_spawn.h"
#include "daemon/core/app_state.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/network_mode.h"
#include "daemon/updates/update_status.h"
#include "daemon/updates/updates_routes.h"
#include "sync/config/sovereignty.h"
#include "updates/release_discovery.h"
#include "updates/update_download.h"
#include "updates/update_prefs.h"

namespace varmello::daemon {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::seconds kFirstCheckDelay{25};
// How often the loop looks again whether the terms were accepted (one small file read).
constexpr std::chrono::seconds kTermsPollInterval{1};

// The delay of the first check after the acceptance: QUENDRIAL_UPDATE_FIRST_CHECK_SECS when it
// is a decimal number of seconds, 25 s otherwise.
std::chrono::seconds first_check_delay() {
  const char* configured = std::getenv("QUENDRIAL_UPDATE_FIRST_CHECK_SECS");
  if (!configured || !*configured) return kFirstCheckDelay;
  std::string_view text(configured);
  std::uint32_t seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return kFirstCheckDelay;
  return std::chrono::seconds(seconds);
}

asio::awaitable<bool> stopped_within(const StopFlag& stop, std::chrono::seconds delay) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  auto first = co_await (stop.wait() || timer.async_wait(asio::use_awaitable));
  co_return first.index() == 0;
}

asio::awaitable<void> run_cycle(AppState& state, std::string& last_auto_tag) {
  const std::filesystem::path dir = updater_base_dir(state);
  // Preferences that cannot be read now stop this round, as "manual" would.
  auto read = updates::read_update_prefs(dir);
  if (!read || read->value.mode == "manual") co_return;
  const updates::UpdatePrefsDto prefs = std::move(read->value);
  // The mode in force now: the program's profile, local-only while the terms are not accepted.
  auto checked = co_await updates::fetch_sovereign_updates(
      state.update_repo, endpoint_network_profile(dir, process_network_environment()));
  if (!checked) co_return;  // the stored status keeps its previous content
  updates::annotate_staged_status(dir, *checked);
  co_await store_update_status(state, *checked);
  if (!checked->update_available) co_return;
  const updates::ReleaseEntryDto* release = updates::first_newer_release(*checked);
  if (!release || release->tag == last_auto_tag || !release->recommended_download_url) co_return;
  const bool install = prefs.mode == "auto";
  if (install) last_auto_tag = release->tag;
  const std::string url = *release->recommended_download_url;
  (void)co_await updates::perform_update_download_and_install(
      state.update_progress, updates::request_for_release(*release, url, dir, !install));
  if (!install) co_await annotate_stored_status(state);
}

// Returns true once the terms are accepted, false when the service stops first.
asio::awaitable<bool> terms_accepted_before_stop(const AppState& state, const StopFlag& stop) {
  const std::filesystem::path dir = updater_base_dir(state);
  bool told = false;
  for (;;) {
    auto accepted = [dir] { return terms_accepted_in(dir); };
    if (co_await base::blocking(std::move(accepted))) co_return true;
    if (!told) {
      base::log_info("automatic update check waits for the terms to be accepted");
      told = true;
    }
    if (co_await stopped_within(stop, kTermsPollInterval)) co_return false;
  }
}

asio::awaitable<void> loop(AppState state, StopFlag stop) {
  // Nothing is asked of a release feed before the user has chosen.
  if (!co_await terms_accepted_before_stop(state, stop)) co_return;
  std::string last_auto_tag;
  bool first = true;
  for (;;) {
    const updates::UpdatePrefsDto prefs = updates::load_update_prefs(updater_base_dir(state));
    const auto wait =
        first ? first_check_delay()
              : std::chrono::seconds(std::max<std::uint32_t>(prefs.check_interval_hours, 1) * 3600);
    first = false;
    if (co_await stopped_within(stop, wait)) co_return;
    co_await run_cycle(state, last_auto_tag);
  }
}

asio::awaitable<void> run_loop(AppState state, StopFlag stop) {
  // The timer races the flag: on a strand of its own (base/README.md).
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await base::co_spawn_on(strand, loop(std::move(state), std::move(stop)));
}

}  // namespace

BackgroundLoop auto_update_loop() {
  return BackgroundLoop{
      .name = "auto_update_loop", .gate = LoopGate::not_isolated, .run = run_loop};
}

}  // namespace varmello::daemon
