#include "daemon/transfers/transfer_profile.h"

#include <functional>
#include <utility>

#include "auth/service.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"

namespace varmello::daemon::transfer_profile {

namespace {

std::filesystem::path config_dir_of(const AppState& state) {
  return profile::profile_config_dir(state.workspaces_dir);
}

std::optional<std::string> registry_active_sub(std::filesystem::path registry) {
  return profile::load_profile_registry_sync(registry).active_sub;
}

profile::VuradProfileConfig read_active(std::filesystem::path path,
                                        std::optional<std::string> sub) {
  profile::VuradProfileConfig document = profile::read_profile_file_or_fresh(path);
  document.cloud_endpoint_url =
      profile::endpoint_or_default(std::move(document.cloud_endpoint_url));
  document.account_sub = std::move(sub);
  return document;
}

// The blocking tasks are built in plain functions: g++ 12 mishandles lambdas that capture by
// move inside a coroutine body.
std::function<std::optional<std::string>()> read_registry_task(std::filesystem::path registry) {
  return [registry = std::move(registry)] { return registry_active_sub(registry); };
}

std::function<profile::VuradProfileConfig()> read_active_task(std::filesystem::path path,
                                                              std::optional<std::string> sub) {
  return [path = std::move(path), sub = std::move(sub)] { return read_active(path, sub); };
}

std::function<base::Result<profile::VuradProfileConfig>()> update_task(std::filesystem::path path,
                                                                       ProfileChange change) {
  return [path = std::move(path), change = std::move(change)] {
    return profile::update_profile_file(path, change);
  };
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> resolve_active_profile_sub(AppState& state) {
  if (state.auth) {
    auth::QuendrialSessionStatusDto status = co_await state.auth->status();
    if (status.user) co_return status.user->sub;
  }
  auto read = read_registry_task(profile::registry_file_path(config_dir_of(state)));
  auto active = co_await blocking_task(std::move(read));
  co_return active ? std::move(*active) : std::nullopt;
}

std::filesystem::path profile_file_path_for(const AppState& state,
                                            const std::optional<std::string>& sub) {
  return profile::profile_file_path_for(config_dir_of(state), sub);
}

boost::asio::awaitable<ActiveProfile> resolve_active_profile(AppState& state) {
  ActiveProfile active;
  active.sub = co_await resolve_active_profile_sub(state);
  active.path = profile_file_path_for(state, active.sub);
  co_return active;
}

boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> load_active_profile(
    AppState& state) {
  ActiveProfile active = co_await resolve_active_profile(state);
  auto read = read_active_task(active.path, active.sub);
  auto document = co_await blocking_task(std::move(read));
  if (!document) co_return base::Error::internal(document.error());
  co_return std::move(*document);
}

boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> update_profile(
    std::filesystem::path path, ProfileChange change) {
  auto write = update_task(std::move(path), std::move(change));
  auto saved = co_await blocking_task(std::move(write));
  if (!saved) co_return base::Error::internal(saved.error());
  co_return std::move(*saved);
}

}  // namespace varmello::daemon::transfer_profile
