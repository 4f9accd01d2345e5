/*
 * Finds out whose profile is active and assembles its document. The account is resolved first,
 * because it decides which file is read; the file work then runs as a blocking task, and the
 * account id and the sync service's settings are laid over the result afterwards. The export goes
 * through the same loading and adds the vault snapshot on top.
 */
#include "daemon/profiles/active_profile.h"

#include "auth/service.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/sync_settings.h"
#include "daemon/profiles/superapp_snapshot.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "profile/workspace_files.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon::profiles {

namespace {

base::Result<profile::VuradProfileConfig> read_and_enrich(const std::filesystem::path& path,
                                                          const std::filesystem::path& workspaces,
                                                          const std::filesystem::path& locales) {
  auto document = profile::read_profile_file_or_fresh(path);
  document.cloud_endpoint_url =
      profile::endpoint_or_default(std::move(document.cloud_endpoint_url));
  // The one step here that can end the read with an error: TRY returns it at once, before the
  // locales are loaded.
  document.sections.workspaces = TRY(profile::load_or_seed_workspaces(workspaces));
  document.sections.locales = profile::load_saved_locales(locales);
  return document;
}

// The path is captured by value, since the closure runs on another thread.
std::function<std::optional<std::string>()> active_sub_task(std::filesystem::path registry) {
  return [registry] { return profile::load_profile_registry_sync(registry).active_sub; };
}

std::function<base::Result<profile::VuradProfileConfig>()> enrich_task(
    std::filesystem::path path, std::filesystem::path workspaces, std::filesystem::path locales) {
  return [path, workspaces, locales] { return read_and_enrich(path, workspaces, locales); };
}

}  // namespace

std::filesystem::path config_dir(const AppState& state) {
  return profile::profile_config_dir(state.workspaces_dir);
}

// Asks the login service first, then the registry's last active account. Nullopt means that
// neither knows one, or that the registry task failed.
boost::asio::awaitable<std::optional<std::string>> resolve_active_profile_sub(AppState& state) {
  if (state.auth) {
    auto status = co_await state.auth->status();
    if (status.user) co_return status.user->sub;
  }
  auto registry = profile::registry_file_path(config_dir(state));
  auto load = active_sub_task(registry);
  auto read = co_await blocking_task(std::move(load));
  if (!read) co_return std::nullopt;
  co_return std::move(*read);
}

boost::asio::awaitable<ActiveProfilePath> active_profile_path(AppState& state) {
  auto sub = co_await resolve_active_profile_sub(state);
  // The path is worked out before `sub` is moved into the answer; the other way round it would be
  // built from a moved-from value.
  auto path = profile::profile_file_path_for(config_dir(state), sub);
  co_return ActiveProfilePath{std::move(sub), std::move(path)};
}

profile::ImportPaths import_paths(const AppState& state, std::filesystem::path profile_path) {
  return {state.workspaces_dir, state.locales_dir, std::move(profile_path)};
}

boost::asio::awaitable<SyncIdentity> sync_identity(AppState& state) {
  // These defaults stand when no sync service is running.
  SyncIdentity identity{"Local Device", "", std::nullopt};
  if (!state.sync) co_return identity;
  auto dashboard = co_await sync_settings_of(*state.sync);
  // An empty name from the service does not replace "Local Device"; the profile document below
  // takes the service's name as it is, even when empty.
  if (!dashboard.device_name.empty()) identity.device_name = dashboard.device_name;
  identity.endpoint_id = dashboard.status.endpoint_id;
  identity.interval_secs = dashboard.sync_interval_secs;
  co_return identity;
}

boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> load_enriched_profile(
    AppState& state) {
  auto active = co_await active_profile_path(state);
  auto work = enrich_task(active.path, state.workspaces_dir, state.locales_dir);
  auto outcome = co_await blocking_task(std::move(work));
  // Two layers of failure: the outer one means that the task did not run to its end, the inner one
  // is the read's own error.
  if (!outcome) co_return base::Error::internal(outcome.error());
  if (!*outcome) co_return std::move(*outcome).error();
  auto document = std::move(**outcome);
  // The id comes from the same lookup that chose the file, so the two match even if the login
  // changes while the file is read.
  document.account_sub = active.sub;
  // Without a sync service the preferences stay as they were read.
  if (state.sync) {
    auto dashboard = co_await sync_settings_of(*state.sync);
    document.sections.sync_prefs.device_name = dashboard.device_name;
    document.sections.sync_prefs.sync_interval_secs = dashboard.sync_interval_secs;
  }
  co_return document;
}

boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> export_full_profile_with_superapp(
    AppState& state) {
  // A failed load is returned as it is, and no snapshot is attempted.
  auto document = co_await load_enriched_profile(state);
  if (document)
    co_await attach_superapp_snapshot(state, *document, vault::SnapshotExportScope::all());
  co_return document;
}

}  // namespace varmello::daemon::profiles
