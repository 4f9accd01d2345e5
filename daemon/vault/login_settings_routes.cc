// The identity-login settings (read, and replaced after the login service's checks) and the
// cloud sync key (its mode, and a new passphrase or a return to the automatic key, audited).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "auth/service.h"
#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/vault/login_settings_update.h"
#include "daemon/vault/vault_audit_internal.h"
#include "daemon/vault/vault_handlers.h"
#include "vault/privacy/cloud_keys.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

struct CloudSyncKeySetReq {
  std::optional<std::string> passphrase;
};
VARMELLO_RECORD(CloudSyncKeySetReq, JDEF(passphrase));

struct CloudSyncKeyStatusDto {
  std::string mode;
  bool custom_passphrase_set = false;
  bool auto_e2e_ready = false;
  bool account_sub_present = false;
  bool vault_unlocked = false;
  // The key file of a passphrase that was set is damaged (or cannot be read): nothing is sealed
  // until the passphrase is set again or cleared, and the notice says where its copy is.
  bool key_damaged = false;
  std::optional<std::string> damaged_file_notice;
};
VARMELLO_RECORD(CloudSyncKeyStatusDto, JREQ(mode), JREQ(custom_passphrase_set),
                JREQ(auto_e2e_ready), JREQ(account_sub_present), JREQ(vault_unlocked),
                JDEF(key_damaged), JOMIT(damaged_file_notice));

CloudSyncKeyStatusDto cloud_sync_key_status(vault::VaultManager& vault, bool account_sub_present) {
  CloudSyncKeyStatusDto status;
  status.account_sub_present = account_sub_present;
  status.vault_unlocked = vault.is_unlocked();
  if (auto problem = vault::cloud_sync_key_problem(vault)) {
    // The passphrase the user set is still the one in force: its key is only unusable, and no
    // other key seals in its place.
    status.mode = std::string(vault::kCloudKeyModeCustom);
    status.custom_passphrase_set = true;
    status.key_damaged = true;
    status.damaged_file_notice = vault::cloud_sync_key_problem_notice(*problem);
    return status;
  }
  status.mode = vault::cloud_sync_key_mode(vault);
  status.custom_passphrase_set = status.mode == vault::kCloudKeyModeCustom;
  status.auto_e2e_ready =
      status.custom_passphrase_set || status.account_sub_present || status.vault_unlocked;
  return status;
}

}  // namespace

http::HandlerResult vault_get_quendrial_handler(AppState& state, http::Request&) {
  // A small settings file, read in the handler.
  co_return http::json_response(vault::get_quendrial_auth(state.vault));
}

http::HandlerResult vault_set_quendrial_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::QuendrialAuthConfig>(request);
  if (!body) co_return std::move(body).error();
  if (state.auth) {
    // The login service checks and stores the record, and forgets the session (tokens, profile,
    // key sets) when the issuer or the client changes: a session of one provider must not live
    // on under another's settings.
    auto stored = co_await state.auth->update_config(std::move(*body));
    if (!stored) co_return http::api_err(400, stored.error());
    co_return http::json_response(*stored);
  }
  auto work = [vault = state.vault.clone(), config = std::move(*body)]() mutable {
    return update_quendrial_config(vault, std::move(config));
  };
  co_return co_await blocking_answer(std::move(work), 400, 400);
}

http::HandlerResult vault_cloud_sync_key_get_handler(AppState& state, http::Request&) {
  auto resolving = profiles::resolve_active_profile_sub(state);
  std::optional<std::string> sub = co_await std::move(resolving);
  const bool present = !base::trim_white_space(sub.value_or("")).empty();
  auto work = [vault = state.vault.clone(), present]() mutable {
    return cloud_sync_key_status(vault, present);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  co_return http::json_response(*outcome);
}

http::HandlerResult vault_cloud_sync_key_post_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<CloudSyncKeySetReq>(request);
  if (!body) co_return std::move(body).error();
  auto resolving = profiles::resolve_active_profile_sub(state);
  std::optional<std::string> resolved = co_await std::move(resolving);
  std::string sub = resolved.value_or("");
  const bool present = !base::trim_white_space(sub).empty();
  auto work = [vault = state.vault.clone(), sub, present,
               passphrase =
                   body->passphrase.value_or("")]() mutable -> base::Result<CloudSyncKeyStatusDto> {
    TRY(vault::set_cloud_sync_passphrase(vault, sub, passphrase));
    return cloud_sync_key_status(vault, present);
  };
  auto outcome = co_await blocking_value(std::move(work), 400);
  if (!outcome) co_return std::move(outcome).error();
  nlohmann::json details = {{"mode", outcome->mode}};
  auto append =
      vault_audit(state, "cloud_sync_key_updated", "cloud-sync-key.bin", std::move(details));
  co_await std::move(append);
  co_return http::json_response(*outcome);
}

}  // namespace varmello::daemon
