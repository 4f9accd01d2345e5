// Background staging of a newer release and POST "/api/updates/apply-staged".

#include "daemon/updates/staging.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>

#include "daemon/core/network_environment.h"
#include "daemon/core/network_mode.h"
#include "daemon/http/api_error.h"
#include "daemon/network/egress.h"
#include "daemon/updates/update_status.h"
#include "daemon/updates/updates_handlers.h"
#include "sync/config/sovereignty.h"
#include "updates/release_discovery.h"
#include "updates/update_download.h"
#include "updates/update_prefs.h"

namespace varmello::daemon {

namespace {

std::atomic<bool> staging_in_flight{false};

struct InFlightReset {
  ~InFlightReset() { staging_in_flight.store(false); }
};

boost::asio::awaitable<void> stage_newest_release(AppState state, std::filesystem::path dir) {
  InFlightReset reset;
  const updates::UpdateStatusDto status = co_await stored_update_status(state);
  if (!status.update_available) co_return;
  const updates::ReleaseEntryDto* release = updates::first_newer_release(status);
  if (!release) co_return;
  if (updates::find_staged_update_package(dir, release->tag)) {
    co_await annotate_stored_status(state);
    co_return;
  }
  if (!release->recommended_download_url) co_return;
  const std::string url = *release->recommended_download_url;
  if (enforce_outbound_egress(state, "app_update_background_stage", url)) co_return;
  auto staged = co_await updates::perform_update_download_and_install(
      state.update_progress, updates::request_for_release(*release, url, dir, true));
  if (staged) co_await annotate_stored_status(state);
}

}  // namespace

bool update_staging_in_flight() { return staging_in_flight.load(); }

boost::asio::awaitable<void> maybe_spawn_background_staging(AppState state) {
  const std::filesystem::path dir = updater_base_dir(state);
  auto prefs = updates::read_update_prefs(dir);
  if (!prefs || prefs->value.mode == "manual") co_return;
  if (endpoint_network_profile(dir, process_network_environment()).mode ==
      sync::NetworkSovereigntyMode::LocalOnly) {
    co_return;
  }
  bool expected = false;
  if (!staging_in_flight.compare_exchange_strong(expected, true)) co_return;
  boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                        stage_newest_release(std::move(state), dir), boost::asio::detached);
}

http::HandlerResult updates_apply_staged_handler(AppState& state, http::Request&) {
  const std::filesystem::path dir = updater_base_dir(state);
  updates::UpdateStatusDto status = co_await stored_update_status(state);
  if (!status.update_available || status.releases.empty()) {
    auto checked = co_await updates::fetch_sovereign_updates(
        state.update_repo, endpoint_network_profile(dir, process_network_environment()));
    if (checked) {
      updates::annotate_staged_status(dir, *checked);
      co_await store_update_status(state, *checked);
      status = std::move(*checked);
    }
  }
  const updates::ReleaseEntryDto* release = updates::first_newer_release(status);
  if (!release) co_return http::api_err(404, "Nincs újabb kiadás elérhető.");
  if (!release->recommended_download_url) {
    co_return http::api_err(400, "Ehhez a platformhoz nincs ajánlott telepítőcsomag.");
  }
  const std::string url = *release->recommended_download_url;
  if (auto refusal = enforce_outbound_egress(state, "app_update_download", url)) {
    co_return std::move(*refusal);
  }
  auto done = co_await updates::perform_update_download_and_install(
      state.update_progress, updates::request_for_release(*release, url, dir, false));
  if (!done) co_return http::api_err(done.error().status, done.error().message);
  co_return http::json_response(*done);
}

}  // namespace varmello::daemon
