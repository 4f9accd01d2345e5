// The channel routes: list, save (the credential goes to the module-secret store, the row keeps
// its id) and delete (the credential goes with the channel).

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "connect/channel_settings.h"
#include "connect/http_auth.h"
#include "connect/mail_recipients.h"
#include "daemon/connect/connect_handlers.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "vault/connectors/channel_store.h"
#include "vault/module_secrets.h"
#include "vault/roles/role_access.h"

namespace varmello::daemon {
namespace {

// Settings the service itself writes: an edit from the page does not drop them.
constexpr std::array<std::string_view, 6> kRuntimeKeys = {"last_update_id",  "discovered_chats",
                                                          "bot_id",          "secret_storage",
                                                          "mcp_server_name", "mcp_tools"};

struct SaveOutcome {
  vault::ConnectChannelDto channel;
  bool secret_saved = false;
  std::string storage;
  std::string warning;
};

// What a save of an existing channel stores: the settings sent, with the ones the service
// writes taken from the row as stored at the write when the request left them out (a value the
// request gives itself is kept, as a caller that resets the update position means it), and
// where the credential went when it was just stored.
std::string saved_config(std::string_view sent_json, std::string_view stored_json,
                         const std::optional<std::string>& secret_storage = std::nullopt) {
  connect::ConfigMap merged = connect::parse_config_map(sent_json);
  if (secret_storage) merged["secret_storage"] = *secret_storage;
  const connect::ConfigMap kept = connect::parse_config_map(stored_json);
  for (std::string_view key : kRuntimeKeys) {
    if (!merged.contains(key) && kept.contains(key)) merged[std::string(key)] = kept.at(key);
  }
  return merged.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

base::Result<SaveOutcome> save_channel(vault::VaultManager& vault, std::optional<std::string> id,
                                       vault::UpsertConnectChannelReq request) {
  const std::string secret =
      request.secret_value ? std::string(base::trim_white_space(*request.secret_value)) : "";
  // Merged with the row inside the store's transaction, never with a copy read before.
  const std::string sent = request.config_json;
  auto over_stored = [&sent](std::string_view stored) { return saved_config(sent, stored); };
  SaveOutcome outcome{
      .channel = TRY(vault::upsert_connect_channel(vault, id, request, std::nullopt, over_stored))};
  if (secret.empty()) {
    outcome.secret_saved = outcome.channel.has_secret;
    return outcome;
  }
  auto put = vault::put_connect_secret(
      vault, "connect:" + request.provider + ":" + outcome.channel.id, secret);
  if (!put) {
    // With its causes: the first line names only the file, the system's reason comes under it.
    outcome.warning = "A titkos kulcs mentése sikertelen: " + put.error().to_string();
    return outcome;
  }
  // The settings sent and where the credential went, merged with the row as stored now: a pull
  // that ended since the first write keeps its position.
  auto with_storage = [&sent, storage = std::optional<std::string>(put->storage)](
                          std::string_view stored) { return saved_config(sent, stored, storage); };
  outcome.channel =
      TRY(vault::upsert_connect_channel(vault, outcome.channel.id, request, put->id, with_storage));
  outcome.secret_saved = true;
  outcome.storage = put->storage;
  if (put->storage == vault::kStorageDeviceSealed) {
    outcome.warning =
        "A Vuduvuv Vault zárolva van: a kulcs biztonságos helyi eszközkulccsal "
        "(ChaCha20-Poly1305) került tárolásra, így a csatorna azonnal működik.";
  }
  return outcome;
}

http::HandlerResult save_channel_internal(AppState& state, std::optional<std::string> id,
                                          vault::UpsertConnectChannelReq request) {
  if (id && base::trim_white_space(*id).empty()) id.reset();
  // Headers that would break their line are refused now, not at the first send.
  const connect::ConfigMap config = connect::parse_config_map(request.config_json);
  auto headers = connect::check_channel_headers(config);
  if (!headers) co_return http::api_err(400, headers.error());
  // So is a recipient that is not one address.
  auto recipient = connect::check_channel_mail_recipient(request.provider, config);
  if (!recipient) co_return http::api_err(400, recipient.error());
  const bool updating = id.has_value();
  auto task = [vault = state.vault.clone(), id = std::move(id),
               request = std::move(request)]() mutable {
    return save_channel(vault, std::move(id), std::move(request));
  };
  auto saved = co_await blocking_value(std::move(task), 400);
  if (!saved) co_return std::move(saved).error();
  const vault::ConnectChannelDto& channel = saved->channel;
  // Named values, not braced lists, in a co_await statement: g++ 12 miscompiles those.
  nlohmann::json details = nlohmann::json::object();
  details["channel_id"] = channel.id;
  details["provider"] = channel.provider;
  details["auth_mode"] = channel.auth_mode;
  details["sync_scope"] = channel.sync_scope;
  details["secret_saved_to_vault"] = saved->secret_saved;
  details["secret_storage"] = saved->storage;
  details["how"] = "Draevolinth";
  std::string action = updating ? "connect_channel_updated" : "connect_channel_created";
  co_await record_audit_event(state.vault, std::move(action), channel.name, std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["channel"] = nlohmann::json::parse(base::json::to_json(channel));
  answer["secret_saved_to_vault"] = saved->secret_saved;
  answer["secret_storage"] = saved->storage;
  answer["warning"] = saved->warning;
  co_return http::json_text_response(answer.dump());
}

}  // namespace

http::HandlerResult connect_channels_list_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable {
    return vault::list_connect_channels(vault);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult connect_channels_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertConnectChannelReq>(request);
  if (!body) co_return std::move(body).error();
  co_return co_await save_channel_internal(state, std::nullopt, std::move(*body));
}

http::HandlerResult connect_channels_update_handler(AppState& state, http::Request& request) {
  std::optional<std::string> id(std::string(request.path_param("id")));
  auto body = co_await http::json_body<vault::UpsertConnectChannelReq>(request);
  if (!body) co_return std::move(body).error();
  co_return co_await save_channel_internal(state, std::move(id), std::move(*body));
}

http::HandlerResult connect_channels_delete_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto task = [vault = state.vault.clone(), id]() mutable -> base::Result<bool> {
    auto stored = TRY(vault::get_connect_channel(vault, id));
    const bool removed = TRY(vault::delete_connect_channel(vault, id));
    if (removed && stored && !stored->vault_secret_key.empty()) {
      (void)vault::delete_connect_secret(vault, stored->vault_secret_key);  // best effort
    }
    return removed;
  };
  auto removed = co_await blocking_value(std::move(task), 500);
  if (!removed) co_return std::move(removed).error();
  if (*removed) {
    // Named values, not literals and braced temporaries, in a co_await statement (g++ 12).
    std::string action = "connect_channel_deleted";
    nlohmann::json details = nlohmann::json::object();
    details["how"] = "Draevolinth";
    co_await record_audit_event(state.vault, std::move(action), id, std::move(details));
  }
  co_return http::json_text_response(nlohmann::json{{"ok", *removed}}.dump());
}

std::optional<http::Response> check_role_channel_action(vault::VaultManager& vault,
                                                        const std::optional<std::string>& role_id,
                                                        const std::string& action) {
  if (!role_id || base::trim_white_space(*role_id).empty()) return std::nullopt;
  auto verdict = vault::evaluate_role_access(
      vault, vault::RoleAccessEvalReq{.role_id = *role_id, .action = action});
  if (!verdict) return http::api_err(500, verdict.error());
  if (!verdict->allowed) return http::api_err(403, verdict->reason);
  return std::nullopt;
}

}  // namespace varmello::daemon
