// GET and PUT of the active profile document, and the accounts of this machine (list, switch,
// remove).

#include <algorithm>

#include "auth/service.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/account_registry.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/profiles/profile_handlers.h"
#include "daemon/profiles/profile_tasks.h"
#include "daemon/profiles/set_aside_answer.h"
#include "daemon/profiles/superapp_snapshot.h"
#include "profile/history.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"

namespace varmello::daemon::profiles {

namespace {

// A missing or blank sub is a valid request: it leaves the machine with no active account.
struct SwitchProfileReq {
  std::optional<std::string> sub;
};
VARMELLO_RECORD(SwitchProfileReq, JDEF(sub));

struct RemoveProfileReq {
  std::string sub;
};
VARMELLO_RECORD(RemoveProfileReq, JREQ(sub));

struct SwitchProfileResponse {
  profile::ProfileRegistryDto registry;
  profile::VuradProfileConfig profile;
};
VARMELLO_RECORD(SwitchProfileResponse, JREQ(registry), JREQ(profile));

// Upper bound of the access log. With 120 rows stored, a switch makes 121 and the oldest one is
// dropped.
constexpr std::size_t kDriveRowsKept = 120;

// Puts a row for the switch at the front of the log, so the newest comes first and trimming the
// end removes the oldest. The row is labelled with the account's name, else its email, else the
// bare sub, which also covers a target that is not in the registry.
void log_switch(profile::ProfileRegistryDto& registry, const std::string& target,
                const std::string& device_name) {
  std::string label = target;
  auto entry = std::find_if(registry.profiles.begin(), registry.profiles.end(),
                            [&](const auto& candidate) { return candidate.sub == target; });
  if (entry != registry.profiles.end()) {
    if (entry->name) {
      label = *entry->name;
    } else if (entry->email) {
      label = *entry->email;
    }
  }
  registry.drive_access_log.insert(
      registry.drive_access_log.begin(),
      {base::unix_ms(), target, label, device_name, "Quendrial Zozuz", "", "profile_switched"});
  if (registry.drive_access_log.size() > kDriveRowsKept) {
    registry.drive_access_log.resize(kDriveRowsKept);
  }
}

// Builds the edit that update_registry_task applies to the registry. The closure holds its own
// copies of both values, so it does not depend on the handler's locals. Without a target the
// active account is cleared and no row is logged.
std::function<void(profile::ProfileRegistryDto&)> switch_change(std::optional<std::string> target,
                                                                std::string device_name) {
  return [target, device_name](profile::ProfileRegistryDto& registry) {
    registry.active_sub = target;
    if (target) log_switch(registry, *target, device_name);
  };
}

// Removing the active account leaves none active instead of picking another; removing a different
// one keeps the current choice. An unknown sub changes nothing, and the access log keeps its rows
// in either case.
std::function<void(profile::ProfileRegistryDto&)> remove_change(std::string target) {
  return [target](profile::ProfileRegistryDto& registry) {
    std::erase_if(registry.profiles, [&](const auto& entry) { return entry.sub == target; });
    if (registry.active_sub == target) registry.active_sub.reset();
  };
}

}  // namespace

http::HandlerResult profile_get_handler(AppState& state, http::Request&) {
  auto document = co_await load_enriched_profile(state);
  if (!document) co_return http::api_err(500, document.error());
  co_return json_answer_noting_set_aside(*document, config_dir(state));
}

http::HandlerResult profile_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<profile::VuradProfileConfig>(request);
  if (!body) co_return std::move(body).error();
  auto payload = std::move(*body);
  // These fields are set here whatever the client sent, so a document cannot bring its own schema
  // version, app id or update time.
  payload.schema_version = 1;
  payload.app_id = profile::default_app_id();
  payload.updated_at_ms = base::unix_ms();
  payload.cloud_endpoint_url = profile::endpoint_or_default(std::move(payload.cloud_endpoint_url));
  auto active = co_await active_profile_path(state);
  // The history copy carries a fresh export of the vault's module tables.
  auto history_copy = payload;
  // Only the copy gets the export; payload, which is saved as the profile and sent back as the
  // answer, is left as it is.
  co_await attach_superapp_snapshot(state, history_copy, vault::SnapshotExportScope::all());
  // The chat keeps its own copy of the notification settings; it follows the settings sent,
  // whether or not the profile file can be written.
  if (state.chat_notify_prefs_from_settings) {
    co_await state.chat_notify_prefs_from_settings(state, payload.sections.app_settings.murrowen);
  }
  // payload is passed without a move because the answer below still needs it, while history_copy
  // is no longer used and is handed over.
  auto work = save_with_history_task(active.path, payload, std::move(history_copy));
  auto outcome = co_await blocking_value(std::move(work), 500);
  if (!outcome) co_return std::move(outcome).error();
  co_return json_answer_noting_set_aside(payload, config_dir(state));
}

// Although a GET, this can write: the session status is synced into the registry before the list
// is returned. Without an auth service the status keeps its default value.
http::HandlerResult profiles_list_handler(AppState& state, http::Request&) {
  auth::QuendrialSessionStatusDto status;
  if (state.auth) status = co_await state.auth->status();
  auto registry = co_await sync_auth_into_registry(state, status);
  co_return json_answer_noting_set_aside(registry, config_dir(state));
}

http::HandlerResult profiles_switch_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SwitchProfileReq>(request);
  if (!body) co_return std::move(body).error();
  std::optional<std::string> target;
  if (body->sub) {
    std::string trimmed(base::trim_white_space(*body->sub));
    // " user-1 " switches to "user-1", while a sub made of spaces leaves target empty, just like a
    // missing one.
    if (!trimmed.empty()) target = std::move(trimmed);
  }
  // Fetched before the update because the registry change is a plain function and cannot await the
  // device name itself.
  auto identity = co_await sync_identity(state);
  auto path = profile::registry_file_path(config_dir(state));
  auto work = update_registry_task(path, switch_change(target, identity.device_name));
  auto outcome = co_await blocking_task(std::move(work));
  SwitchProfileResponse answer;
  if (outcome) {
    // A switch the registry did not take is not answered as made.
    if (!*outcome) co_return http::api_err(500, outcome->error());
    answer.registry = std::move(**outcome);
  }
  // Loaded only after the registry update has finished, so the answer does not pair the new
  // registry with a profile read before the switch.
  auto document = co_await load_enriched_profile(state);
  if (!document) co_return http::api_err(500, document.error());
  answer.profile = std::move(*document);
  co_return json_answer_noting_set_aside(answer, config_dir(state));
}

http::HandlerResult profiles_remove_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<RemoveProfileReq>(request);
  if (!body) co_return std::move(body).error();
  std::string target(base::trim_white_space(body->sub));
  auto path = profile::registry_file_path(config_dir(state));
  // Only the registry is edited here; this handler does not itself delete the removed account's
  // profile file.
  auto work = update_registry_task(path, remove_change(target));
  auto outcome = co_await blocking_task(std::move(work));
  profile::ProfileRegistryDto registry;
  if (outcome) {
    // A removal the registry did not take is not answered as made.
    if (!*outcome) co_return http::api_err(500, outcome->error());
    registry = std::move(**outcome);
  }
  co_return json_answer_noting_set_aside(registry, config_dir(state));
}

}  // namespace varmello::daemon::profiles
