// The store's signing providers (their credentials in the vault) and the start of Adobe's OAuth
// consent.
#include "daemon/esign/esign_routes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/clock.h"
#include "base/start_up_code.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/route_table.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/store_change.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "daemon/http/response.h"
#include "sign/adapters.h"
#include "sign/state_machine.h"
#include "sign/store/tessorin_store.h"
#include "vault/module_secrets.h"

namespace varmello::daemon {

using namespace sign;
using esign::change_store;
using esign::read_store;

namespace {

inline std::uint32_t default_rank() { return 20; }
struct UpsertProviderReq {
  std::optional<std::string> id;
  ProviderKind kind = ProviderKind::quendrial_digital_id;
  std::string display_name;
  bool enabled = false;
  bool is_default = false;
  std::uint32_t priority_rank = default_rank();
  std::string base_url;
  std::string region_shard;
  std::string environment;
  std::string oauth_client_id;
  std::string database_name;
  std::string account_label;
  std::string tsa_url;
  bool gdpr_external_opt_in = false;
  std::optional<std::string> api_secret_plaintext;
};
VARMELLO_RECORD(UpsertProviderReq, JDEF(id), JREQ(kind), JREQ(display_name), JDEF(enabled),
                JDEF(is_default), JDEF(priority_rank), JDEF(base_url), JDEF(region_shard),
                JDEF(environment), JDEF(oauth_client_id), JDEF(database_name), JDEF(account_label),
                JDEF(tsa_url), JDEF(gdpr_external_opt_in), JDEF(api_secret_plaintext));

struct AdobeOauthStartReq {
  std::string region_shard;
  std::string client_id;
};
VARMELLO_RECORD(AdobeOauthStartReq, JREQ(region_shard), JREQ(client_id));

// The redirect target of Adobe's OAuth consent on the maker's cloud service.
constexpr std::string_view kAdobeRedirectUri =
    "https://cloud.quendrial.com/api/v1/tessorin/oauth/adobe_sign/callback";

http::Response ok_answer() { return http::json_text_response(R"({"ok":true})"); }

}  // namespace

// --- Signing providers ---

http::HandlerResult tessorin_upsert_provider_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UpsertProviderReq>(request);
  if (!body) co_return std::move(body).error();
  UpsertProviderReq req = std::move(*body);
  if (req.kind == ProviderKind::adobe_sign) {
    if (req.enabled && !req.gdpr_external_opt_in) {
      co_return http::api_err(400,
                              "GDPR 25(2): az Adobe Acrobat Sign aktiválásához be kell pipálni az "
                              "adatkezelési opt-in nyilatkozatot.");
    }
    if (!esign::is_blank(req.base_url)) {
      auto valid = adapters::validate_adobe_api_access_point(req.base_url);
      if (!valid) co_return http::api_err(400, valid.error());
    }
  }
  const std::string id =
      req.id && !esign::is_blank(*req.id) ? *req.id : "prov_" + generate_session_token();
  // The credential goes to the vault before the record is written; only its reference is kept.
  // The credential it replaces is deleted only once the record names the new one: a new one that
  // cannot be stored, or a record that cannot be saved, leaves the provider its working key.
  std::optional<vault::StoredModuleSecret> secret;
  if (req.api_secret_plaintext && !esign::is_blank(*req.api_secret_plaintext)) {
    std::string name = "tessorin:" + esign::serial(req.kind) + ":" + id;
    auto work = [vault = state.vault.clone(), name,
                 plaintext = std::move(*req.api_secret_plaintext)]() mutable {
      auto stored = vault::put_module_secret(vault, "tessorin_credential", name, plaintext);
      crypto::secure_zero(plaintext);
      return stored;
    };
    req.api_secret_plaintext.reset();
    auto stored = co_await blocking_task(std::move(work));
    if (!stored) co_return http::api_err(500, stored.error());
    if (!*stored) co_return http::api_err(500, stored->error());
    secret = std::move(**stored);
  }
  const std::uint64_t now = base::unix_ms();
  std::string replaced_secret;  // the reference the saved record held before this change
  auto saved_change = [&, now](TessorinStoreFile& store) {
    auto it = std::find_if(store.providers.begin(), store.providers.end(),
                           [&](const ProviderConfigDto& p) { return p.id == id; });
    ProviderConfigDto record;
    if (it != store.providers.end()) {
      record = *it;
    } else {
      record.id = id;
      record.created_at_ms = now;
    }
    record.kind = req.kind;
    record.display_name = req.display_name;
    record.enabled = req.enabled;
    record.is_default = req.is_default;
    record.priority_rank = req.priority_rank;
    record.base_url = req.base_url;
    record.region_shard = req.region_shard;
    record.environment = req.environment;
    record.oauth_client_id = req.oauth_client_id;
    record.database_name = req.database_name;
    record.account_label = req.account_label;
    record.tsa_url = req.tsa_url;
    record.gdpr_external_opt_in = req.gdpr_external_opt_in;
    if (!record.gdpr_opt_in_at_ms && req.gdpr_external_opt_in) record.gdpr_opt_in_at_ms = now;
    if (secret) {
      replaced_secret = record.vault_secret_ref;
      record.vault_secret_ref = secret->id;
      record.secret_storage_mode = secret->storage;
      record.has_secret = true;
    }
    record.updated_at_ms = now;
    if (record.is_default) {
      for (auto& p : store.providers) p.is_default = p.id == record.id;
    }
    if (it != store.providers.end()) {
      *it = record;
    } else {
      store.providers.push_back(record);
    }
    std::stable_sort(store.providers.begin(), store.providers.end(),
                     [](const ProviderConfigDto& a, const ProviderConfigDto& b) {
                       return a.priority_rank < b.priority_rank;
                     });
    return base::Result<ProviderConfigDto>(record);
  };
  auto saved = co_await change_store(state, std::move(saved_change));
  // Whichever credential no record names now goes: the new one when the save failed, else the
  // one it replaced. A failed deletion is ignored.
  std::string unused = !saved && secret ? secret->id : (saved ? replaced_secret : std::string());
  if (!unused.empty()) {
    auto work = [vault = state.vault.clone(), unused]() mutable {
      return vault::delete_module_secret(vault, unused);
    };
    (void)co_await blocking_task(std::move(work));
  }
  if (!saved) co_return std::move(saved).error();
  co_return http::json_response(*saved);
}

http::HandlerResult tessorin_delete_provider_handler(AppState& state, http::Request& request) {
  auto removed_change = [id = param(request, "id")](TessorinStoreFile& store) {
    auto it = std::find_if(store.providers.begin(), store.providers.end(),
                           [&](const ProviderConfigDto& p) { return p.id == id; });
    if (it == store.providers.end()) {
      return base::Result<std::string>(base::Error::not_found("Szolgáltató nem található"));
    }
    std::string ref = it->vault_secret_ref;
    store.providers.erase(it);
    return base::Result<std::string>(std::move(ref));
  };
  auto removed = co_await change_store(state, std::move(removed_change));
  if (!removed) co_return std::move(removed).error();
  if (!removed->empty()) {
    auto work = [vault = state.vault.clone(), ref = *removed]() mutable {
      return vault::delete_module_secret(vault, ref);
    };
    (void)co_await blocking_task(std::move(work));
  }
  co_return ok_answer();
}

http::HandlerResult tessorin_test_provider_handler(AppState& state, http::Request& request) {
  const TessorinStoreFile store = co_await read_store(state);
  const std::string id = param(request, "id");
  for (const auto& p : store.providers) {
    if (p.id != id) continue;
    if (p.kind == ProviderKind::adobe_sign && !esign::is_blank(p.base_url)) {
      auto valid = adapters::validate_adobe_api_access_point(p.base_url);
      if (!valid) co_return http::api_err(400, valid.error());
    }
    nlohmann::json answer = {
        {"gdpr_opt_in", p.gdpr_external_opt_in},
        {"has_secret", p.has_secret},
        {"message", fmt::format("{} konfiguráció ellenőrizve.", p.display_name)},
        {"ok", true},
        {"provider", p.display_name}};
    co_return http::json_text_response(answer.dump());
  }
  co_return http::api_err(404, "Szolgáltató nem található");
}

http::HandlerResult tessorin_adobe_oauth_start_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<AdobeOauthStartReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string state_value = "qv_adobe_" + generate_session_token();
  auto url = adapters::build_adobe_oauth_authorize_url(body->region_shard, body->client_id,
                                                       kAdobeRedirectUri, state_value);
  if (!url) co_return http::api_err(400, url.error());
  nlohmann::json answer = {
      {"authorize_url", *url}, {"ok", true}, {"redirect_uri", std::string(kAdobeRedirectUri)}};
  co_return http::json_text_response(answer.dump());
}

VARMELLO_START_UP_CODE void mount_esign_provider_routes(RouteTable& table) {
  table
      .post("tessorin_upsert_provider", "/api/tessorin/providers", tessorin_upsert_provider_handler)
      .del("tessorin_delete_provider", "/api/tessorin/providers/{id}",
           tessorin_delete_provider_handler)
      .post("tessorin_test_provider", "/api/tessorin/providers/{id}/test",
            tessorin_test_provider_handler)
      .post("tessorin_adobe_oauth_start", "/api/tessorin/providers/adobe/oauth-start",
            tessorin_adobe_oauth_start_handler);
}

}  // namespace varmello::daemon
