// The cloud model-provider connection: one step makes (or replaces) the agent of a cloud AI
// service's preset, keeps its API key as a vault secret when the vault is open, and answers
// the models on offer. It stores records only: the service is never called with the key.

#include <cstdlib>
#include <string>
#include <vector>

#include "agents/cloud_providers.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/agents/provider_routes_internal.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/route_table.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "vault/agents/agents.h"
#include "vault/secret_store.h"

namespace varmello::daemon {

namespace {

// Connecting turns a provider name into a preset, settles the model and the list on offer, and
// then does the vault work on the blocking side. There the API key is stored first and the agent
// second, so a failed secret write ends the request before any agent is written. A locked vault
// does not stop the connection: the agent is stored all the same, and the note tells what became
// of the key.
struct ConnectProviderReq {
  std::string provider;
  std::string model_name;
  std::string api_key;
  bool sync_vault_to_vurad = false;
};
VARMELLO_RECORD(ConnectProviderReq, JREQ(provider), JDEF(model_name), JDEF(api_key),
                JDEF(sync_vault_to_vurad));

// vault_saved is true only if this very call stored a key, so it stays false when an earlier one
// is in the vault. The sync flag repeats what the request asked for.
struct ConnectProviderDto {
  vault::AgentDto agent;
  std::vector<std::string> available_models;
  bool quendrial_vurad_sync_ready = false;
  std::string vault_note;
  bool vault_saved = false;
};
VARMELLO_RECORD(ConnectProviderDto, JREQ(agent), JREQ(available_models),
                JREQ(quendrial_vurad_sync_ready), JREQ(vault_note), JREQ(vault_saved));

// OpenRouter's address; "QUENDRIAL_OPENROUTER_URL" points it elsewhere (a stand-in server).
std::string openrouter_base() {
  // Unset and set-but-empty both lead to the built-in address; the pointer is tested before its
  // first character is read.
  const char* configured = std::getenv("QUENDRIAL_OPENROUTER_URL");
  return configured && *configured ? std::string(configured) : std::string(agents::kOpenRouterBase);
}

http::HandlerResult agents_provider_connect_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<ConnectProviderReq>(request);
  if (!body) co_return std::move(body).error();
  // From here on `key` names the provider; the secret itself is api_key.
  std::string key = agents::cloud_provider_key(body->provider);
  const agents::CloudProviderPreset& preset = agents::cloud_provider_preset(key);
  std::string model(base::trim_white_space(body->model_name));
  // Needs a preset with at least one model, as front() on an empty list is undefined. A name given
  // by the caller is not compared with the list.
  if (model.empty()) model = preset.models.front();
  std::vector<std::string> models = preset.models;
  if (key == "openrouter") {
    auto fetching = agents::fetch_openrouter_free_models(
        openrouter_base(), agents::FreeModelOptions{.egress_guard = state.egress_guard});
    auto live = co_await std::move(fetching);
    // An empty live list, as after a fetch that yields nothing, leaves the preset's models on
    // offer.
    if (!live.models.empty()) models = std::move(live.models);
  }
  // The preset is captured as a pointer, so it must outlive the blocking work.
  auto work = [vault = state.vault.clone(), api_key = std::move(body->api_key),
               key = std::move(key), model = std::move(model), models = std::move(models),
               sync = body->sync_vault_to_vurad,
               preset = &preset]() mutable -> base::Result<ConnectProviderDto> {
    const std::string trimmed(base::trim_white_space(api_key));
    // Read once, so that all four cases below judge the same lock state.
    const bool open = vault.is_unlocked();
    std::string note;
    bool saved = false;
    if (!trimmed.empty() && open) {
      auto secret =
          TRY(vault::put_secret(vault, "Thaddrien · " + std::string(preset->name), key, trimmed));
      note = "Kulcs mentve a Vaultba (" + secret.id + ")";
      saved = true;
    } else if (!trimmed.empty()) {
      note = "A kulcs tárolásához nyisd fel a Vaultot.";
    } else if (open) {
      note = "Ingyenes / kulcs nélküli mód vagy meglévő Vault kulcs";
    } else {
      note = "Vault zárolva — kulcs nélkül / ingyenes csatornával bekötve";
    }
    // The id comes from the preset, so connecting the same provider again updates one agent.
    // "online" is a fixed value here, not the result of a probe.
    vault::UpsertAgentReq agent{
        .id = std::string(preset->agent_id),
        .name = std::string(preset->name),
        .provider = key,
        .kind = std::string(preset->kind),
        .endpoint_url = std::string(preset->endpoint_url),
        .model_name = model,
        .binary_path = "",
        .status = "online",
        .capabilities = {"chat", "free-tier", "vault-secret"},
        .notes = note + ". | Quendrial Cloud Vault szinkron kompatibilis",
    };
    auto stored = TRY(vault::upsert_agent(vault, std::move(agent)));
    return ConnectProviderDto{.agent = std::move(stored),
                              .available_models = std::move(models),
                              .quendrial_vurad_sync_ready = sync,
                              .vault_note = std::move(note),
                              .vault_saved = saved};
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

}  // namespace

VARMELLO_START_UP_CODE void mount_provider_routes(RouteTable& table) {
  table.post("agents_provider_connect", "/api/agents/providers/connect",
             agents_provider_connect_handler);
}

}  // namespace varmello::daemon
