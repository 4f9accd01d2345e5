/*
 * Settles which device and user this machine's drives are listed under, and looks drives up on
 * that basis. resolve_drive_identity gathers the stored sign-in settings, the auth status and the
 * sync dashboard, and make_drive_identity picks each field from them by a fixed order of
 * fallbacks. list_drives_task turns the result into a vault listing for a blocking task, which
 * find_drive_by_id runs and searches.
 */
#include "daemon/drives/drive_identity.h"

#include "auth/service.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "sync/config/settings.h"
#include "sync/service/sync_service.h"
#include "vault/drives/drive_registry.h"
#include "vault/quendrial_auth.h"

namespace varmello::daemon {

namespace {

// The sync engine's placeholder name, which stands for "no name chosen".
constexpr std::string_view kPlaceholderDeviceName = "varmello-node";

boost::asio::awaitable<std::optional<sync::SyncDashboardDto>> read_dashboard(AppState& state) {
  if (!state.sync) co_return std::nullopt;
  auto dashboard = co_await state.sync->dashboard();
  co_return std::optional<sync::SyncDashboardDto>(std::move(dashboard));
}

}  // namespace

// Works from its arguments alone and awaits nothing. The default name comes as a function so that
// it is computed only when the dashboard gives no usable one.
DriveIdentity make_drive_identity(const vault::QuendrialAuthConfig& config,
                                  const std::optional<auth::QuendrialUserProfile>& user,
                                  const std::optional<sync::SyncDashboardDto>& dashboard,
                                  const std::function<std::string()>& default_device_name) {
  DriveIdentity identity;
  if (dashboard) {
    const std::string_view name = base::trim_white_space(dashboard->device_name);
    // The comparison ignores case and outer white space, but the name is kept in its own case: "
    // Varmello-Node " falls through to the default, while " Desk-PC " becomes "Desk-PC".
    if (!name.empty() && base::ascii_lowercase(name) != kPlaceholderDeviceName) {
      identity.device_name = std::string(name);
    }
  }
  if (identity.device_name.empty()) identity.device_name = default_device_name();

  // The signed-in profile wins over the stored subject, and "local" closes the chain, so user_sub
  // is never empty.
  if (user && !user->sub.empty()) {
    identity.user_sub = user->sub;
  } else if (!config.subject_id.empty()) {
    identity.user_sub = config.subject_id;
  } else {
    identity.user_sub = "local";
  }

  // Chosen separately from user_sub, which serves as the last resort: with no profile and empty
  // settings both are "local".
  if (user && user->email) {
    identity.user_label = *user->email;
  } else if (user && user->name) {
    identity.user_label = *user->name;
  } else if (!config.account_email.empty()) {
    identity.user_label = config.account_email;
  } else {
    identity.user_label = identity.user_sub;
  }

  // Without a dashboard, sync_dir keeps its default and no peer counts as online.
  if (dashboard) {
    identity.sync_dir = dashboard->sync_dir;
    for (const auto& peer : dashboard->peers) {
      if (peer.online) identity.online_peer_devices.insert(peer.device_name);
    }
  }
  return identity;
}

boost::asio::awaitable<DriveIdentity> resolve_drive_identity(AppState& state) {
  const vault::QuendrialAuthConfig config = vault::get_quendrial_auth(state.vault);
  std::optional<auth::QuendrialUserProfile> user;
  if (state.auth) {
    auto status = co_await state.auth->status();
    user = std::move(status.user);
  }
  auto dashboard = co_await read_dashboard(state);
  co_return make_drive_identity(config, user, dashboard,
                                [] { return sync::default_device_name(); });
}

// Copies the three strings instead of keeping the reference, so the task may outlive the identity.
DriveListTask list_drives_task(const vault::VaultManager& vault, const DriveIdentity& identity) {
  return [vault = vault.clone(), device_name = identity.device_name, user_sub = identity.user_sub,
          user_label = identity.user_label]() mutable {
    return vault::list_drives(vault, device_name, user_sub, user_label);
  };
}

boost::asio::awaitable<base::Result<std::optional<vault::DriveSummaryDto>>> find_drive_by_id(
    AppState& state, std::string drive_id) {
  const DriveIdentity identity = co_await resolve_drive_identity(state);
  auto task = list_drives_task(state.vault, identity);
  auto outcome = co_await blocking_task(std::move(task));
  // A failure to run the task becomes an internal error, while the vault's own error is passed on
  // as it is.
  if (!outcome) co_return base::Error::internal(outcome.error());
  if (!*outcome) co_return std::move(*outcome).error();
  for (auto& drive : **outcome) {
    if (drive.id == drive_id) co_return std::optional<vault::DriveSummaryDto>(std::move(drive));
  }
  // An unknown id is a success holding an empty optional, so callers must check both layers.
  co_return std::optional<vault::DriveSummaryDto>();
}

}  // namespace varmello::daemon
