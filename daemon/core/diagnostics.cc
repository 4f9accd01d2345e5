/*
 * Builds the diagnostics answer in two steps: build_diagnostics_report gathers the state into a
 * JSON tree, and the handler redacts that tree in place before writing it out as text. Jobs,
 * volumes, sign-in and sync are awaited one after another, so the parts can describe slightly
 * different moments. Code that calls build_diagnostics_report directly gets the tree unredacted.
 */
#include "daemon/core/diagnostics.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "auth/service.h"
#include "base/blocking.h"
#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/redaction.h"
#include "sync/config/environment.h"
#include "sync/config/sovereignty.h"
#include "sync/service/sync_service.h"
#include "vault/quendrial_auth.h"
#include "vfs/volumes.h"

namespace varmello::daemon {

namespace {

using Json = nlohmann::json;  // std::map underneath: keys in ascending byte order

// The order of the names is their priority: with both HOME and USERPROFILE set, HOME wins. The
// result is empty when none is set.
std::string env_first(std::initializer_list<const char*> names) {
  const auto& env = sync::Environment::process();
  for (const char* name : names) {
    if (auto value = env.text(name)) return *value;
  }
  return {};
}

// Opening the iterator is the test itself. The error_code overload turns a missing folder or a
// refused permission into false instead of an exception, and the empty path env_first gives
// without a home is false as well.
bool directory_can_be_listed(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::directory_iterator listing(path, error);
  return !error;
}

// A paused job counts as active; a job in any status not named here shows up only in "total_jobs".
bool is_active(core::TransferJobStatus status) {
  return status == core::TransferJobStatus::queued || status == core::TransferJobStatus::running ||
         status == core::TransferJobStatus::paused;
}

// Goes through text so that the field names are the ones the record's own serialisation uses,
// while the parsed object sorts them like the rest of the report.
Json record_to_json(const auto& record) { return Json::parse(base::json::to_json(record)); }

// The callable captures nothing, so it can run away from the io_context without touching AppState.
auto list_volumes_work() {
  return [] { return vfs::list_volumes(); };
}

// The sign-in part. Until the login service is part of the program the state holds none, and
// the stored login settings give the identity service's address and client.
// The sign-in part, from the sign-in service's status when the service has one; the stored
// configuration otherwise (a service started without sign-in).
boost::asio::awaitable<Json> auth_section(AppState& state) {
  if (state.auth) {
    const auth::QuendrialSessionStatusDto status = co_await state.auth->status();
    // Both branches give the same five keys, so a reader of the report need not know whether a
    // sign-in service is present.
    co_return Json{{"authenticated", status.authenticated},
                   {"client_id", status.client_id},
                   {"issuer_url", status.issuer_url},
                   {"last_error", status.last_error ? Json(*status.last_error) : Json(nullptr)},
                   {"token_store_backend", status.storage_backend}};
  }
  const vault::QuendrialAuthConfig config = vault::get_quendrial_auth(state.vault);
  co_return Json{{"authenticated", false},
                 {"client_id", config.client_id},
                 {"issuer_url", config.issuer_url},
                 {"last_error", nullptr},
                 {"token_store_backend", "memory"}};
}

// The sync part, from the sync service's dashboard. Without a running sync service the report
// shows a stopped engine.
boost::asio::awaitable<Json> sync_section(AppState& state) {
  const auto profile =
      sync::load_network_sovereignty_profile(updater_base_dir(state.workspaces_dir));
  const auto endpoints = profile.effective_endpoints();
  Json network = record_to_json(endpoints);
  // The stopped-engine values are filled in first and returned as they are without a sync service.
  // With one, six of them are overwritten below, while the two network entries stay, since they
  // come from the stored profile and not from the dashboard.
  Json section{{"enabled", false},
               {"last_error", nullptr},
               {"network_sovereignty", network},
               {"network_sovereignty_mode", network.value("mode", "")},
               {"peers_online", 0},
               {"peers_total", 0},
               {"running", false},
               {"sync_dir", ""}};
  if (!state.sync) co_return section;
  const sync::SyncDashboardDto dashboard = co_await state.sync->dashboard();
  // Any mode other than "disabled" counts as enabled. "running" also needs the engine not to be
  // paused, so a paused engine reports enabled true and running false.
  const bool enabled = dashboard.engine_mode != "disabled";
  std::size_t online = 0;
  for (const auto& peer : dashboard.peers) online += peer.online ? 1 : 0;
  section["enabled"] = enabled;
  section["last_error"] = dashboard.last_error ? Json(*dashboard.last_error) : Json(nullptr);
  section["peers_online"] = online;
  section["peers_total"] = dashboard.peers.size();
  section["running"] = enabled && !dashboard.status.paused;
  section["sync_dir"] = dashboard.sync_dir;
  co_return section;
}

}  // namespace

Json recent_transfer_errors(const std::vector<core::TransferJob>& jobs) {
  Json errors = Json::array();
  for (const auto& job : jobs) {
    for (const auto& item : job.items) {
      // Tested before each item, so the walk over all jobs stops once 30 failures are held. If the
      // first job has 40 failed items, its first 30 fill the list and no later job appears.
      if (errors.size() >= kRecentErrorLimit) return errors;
      if (item.status != core::TransferItemStatus::failed) continue;
      errors.push_back(Json{{"error", item.error ? Json(*item.error) : Json(nullptr)},
                            {"job_id", job.id},
                            {"source_path", item.source_path}});
    }
  }
  return errors;
}

// The coroutine holds `state` by reference across its awaits, so the AppState must outlive it.
boost::asio::awaitable<Json> build_diagnostics_report(AppState& state) {
  // One copy of the list feeds the active count, the total and the errors, so these three agree
  // with each other.
  std::vector<core::TransferJob> jobs = co_await state.transfers.list_jobs();
  auto work = list_volumes_work();
  // Listing volumes can block, so it is handed to base::blocking and the coroutine is suspended
  // meanwhile.
  std::vector<core::VolumeInfo> volumes = co_await base::blocking(std::move(work));

  std::size_t active = 0;
  for (const auto& job : jobs) active += is_active(job.status) ? 1 : 0;
  Json labels = Json::array();
  // Only the labels are capped: with 15 volumes the report shows 12 labels and a "volumes_count"
  // of 15.
  for (std::size_t i = 0; i < volumes.size() && i < kVolumeLabelLimit; ++i) {
    labels.push_back(volumes[i].label);
  }
  const std::string home = env_first({"HOME", "USERPROFILE"});
  auto schema = state.vault.schema_version();
  // Awaited apart: g++ 12 mishandles co_await inside a braced list.
  Json auth = co_await auth_section(state);
  Json sync_part = co_await sync_section(state);

  // nlohmann::json makes an object of a braced list only if each element is a pair that starts
  // with a string; one entry of another shape would turn the whole report into an array. "arch"
  // and "os" are fixed texts, not detected at run time.
  Json report{
      {"active_jobs", active},
      {"arch", "x86_64"},
      {"auth", std::move(auth)},
      {"data_dirs", Json{{"home_dir", home},
                         {"locales_dir", state.locales_dir.string()},
                         {"snapshots_dir", state.snapshots_dir.string()},
                         {"workspaces_dir", state.workspaces_dir.string()}}},
      {"hostname", env_first({"HOSTNAME", "COMPUTERNAME"})},
      {"locales_dir", state.locales_dir.string()},
      {"os", "linux"},
      {"recent_errors", recent_transfer_errors(jobs)},
      {"storage", Json{{"android_storage_entries", nullptr},
                       {"android_storage_readable", nullptr},
                       {"home_readable", directory_can_be_listed(home)},
                       {"volume_labels", labels},
                       {"volumes_count", volumes.size()}}},
      {"sync", std::move(sync_part)},
      {"total_jobs", jobs.size()},
      {"vault_schema_version", schema ? Json(*schema) : Json(nullptr)},
      {"version", std::string(kProgramVersion)},
  };
  co_return report;
}

http::HandlerResult diagnostics_handler(AppState& state, http::Request&) {
  Json report = co_await build_diagnostics_report(state);
  // Must come before the dump: redaction works on the tree's entries, and the text written from it
  // is what leaves the service.
  redact_sensitive_json(report);
  // Paths that are not valid UTF-8 come out with U+FFFD rather than failing the dump.
  co_return http::json_text_response(report.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace varmello::daemon
