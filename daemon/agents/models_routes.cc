// The model catalogue judged against this machine, its add-or-edit, delete and pull, and the
// model sandbox policy.

#include <string>
#include <vector>

#include "agents/model_catalog.h"
#include "agents/model_pull.h"
#include "agents/model_sandbox.h"
#include "base/path_within.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/agents/models_routes_internal.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/command_path.h"
#include "daemon/core/route_table.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/network/egress.h"
#include "monitor/hardware_profile.h"
#include "vault/agents/model_registry.h"

namespace varmello::daemon {

namespace {

using agents::ModelCatalogViewDto;

constexpr std::string_view kModelPullEgressService = "ollama_model_pull";

std::optional<std::filesystem::path> find_command(std::string_view name) {
  return resolve_command_path(name);
}

ModelCatalogViewDto judged(const vault::LocalModelCatalogItemDto& row,
                           const std::filesystem::path& config_dir) {
  return agents::evaluate_model_compatibility(row, monitor::collect_host_hardware_profile(),
                                              agents::load_model_sandbox_policy(config_dir));
}

http::HandlerResult models_catalog_list_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone(), config = network_config_dir(state)]() mutable
      -> base::Result<std::vector<ModelCatalogViewDto>> {
    const auto host = monitor::collect_host_hardware_profile();
    const auto policy = agents::load_model_sandbox_policy(config);
    std::vector<ModelCatalogViewDto> views;
    for (const auto& row : TRY(vault::list_model_catalog(vault))) {
      views.push_back(agents::evaluate_model_compatibility(row, host, policy));
    }
    return views;
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult models_catalog_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertModelCatalogReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), config = network_config_dir(state),
               record = std::move(*body)]() mutable -> base::Result<ModelCatalogViewDto> {
    return judged(TRY(vault::upsert_model_catalog_item(vault, std::move(record))), config);
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

http::HandlerResult models_catalog_delete_handler(AppState& state, http::Request& request) {
  auto work = [vault = state.vault.clone(),
               id = std::string(request.path_param("id"))]() mutable -> base::Result<http::OkBody> {
    return http::OkBody{.ok = TRY(vault::delete_model_catalog_item(vault, id))};
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

// The pull runs on the blocking pool, one step after the other; `ollama` runs under the pull's
// time-out, so a hung download ends as "manifest_staged" instead of holding a thread for ever.
http::HandlerResult models_catalog_pull_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  const std::filesystem::path config = network_config_dir(state);
  auto read = [vault = state.vault.clone(), id]() mutable {
    return vault::get_model_catalog_item(vault, id);
  };
  auto found = co_await blocking_value(std::move(read), 500);
  if (!found) co_return std::move(found).error();
  if (!*found) co_return http::api_err(404, "Model not found");
  const vault::LocalModelCatalogItemDto row = **found;

  const auto policy = agents::load_model_sandbox_policy(config);
  if (agents::evaluate_model_sandbox_verdict(row.format, row.download_url, policy) ==
      "blocked_pickle") {
    co_return http::api_err(
        400,
        "Pickle alapú súlyfájl (.pt/.pth/.ckpt/.pkl) blokkolva a Sandbox biztonsági szabályzat "
        "miatt. Válts Tier 2 konténerre vagy GGUF/safetensors/ONNX modellre!");
  }
  auto folder = agents::model_folder(agents::model_pull_home(), row.category, row.id);
  if (!folder) co_return http::api_err(400, folder.error());
  // A link in the model cache leads the folder wherever it points: never among the service's
  // own files, where a folder at the name of a file it writes later would keep it from writing.
  auto landing = [&state, path = *folder]() -> std::optional<std::filesystem::path> {
    const std::filesystem::path resolved = base::canonical_or_normal(path);
    if (service_folder_wall(state).holds(resolved)) return resolved;
    return std::nullopt;
  };
  auto walled = co_await blocking_task(std::move(landing));
  if (!walled) co_return http::api_err(500, walled.error());
  if (*walled) co_return http::api_err(403, save_into_service_folder_text(**walled));
  const std::string folder_text = base::path_to_text(*folder);
  // `ollama` downloads the model from its registry: a send of its own that the shared HTTP
  // client never sees, so the guard judges it here, before anything is written or run. Before
  // the terms and in the local-only mode the pull is refused and the row stays as it was.
  if (row.provider == "ollama") {
    const std::string source = agents::ollama_pull_source(row.id);
    if (auto refused = enforce_direct_outbound_egress(state, kModelPullEgressService, source)) {
      co_return std::move(*refused);
    }
  }

  auto mark = [vault = state.vault.clone(), id, folder_text]() mutable {
    return vault::update_model_download_state(vault, id, false, "downloading", 15, folder_text);
  };
  (void)co_await blocking_task(std::move(mark));

  auto stage = [row, path = *folder, tier = policy.tier, now = state.vault.now_ms()] {
    return agents::stage_model_pull(
        row, path, tier,
        agents::ModelPullEnvironment{.home = {}, .find_command = find_command, .now_ms = now});
  };
  auto staged = co_await blocking_task(std::move(stage));
  const std::string outcome = staged ? *staged : "manifest_staged";

  auto record = [vault = state.vault.clone(), id, outcome, folder_text,
                 config]() mutable -> base::Result<std::optional<ModelCatalogViewDto>> {
    auto stored =
        TRY(vault::update_model_download_state(vault, id, true, outcome, 100, folder_text));
    if (!stored) return std::optional<ModelCatalogViewDto>();
    return std::optional<ModelCatalogViewDto>(judged(*stored, config));
  };
  auto view = co_await blocking_value(std::move(record), 500);
  if (!view) co_return std::move(view).error();
  if (!*view) co_return http::api_err(404, "Model missing after pull");
  co_return http::json_response(**view);
}

http::HandlerResult models_sandbox_get_handler(AppState& state, http::Request&) {
  auto work = [config =
                   network_config_dir(state)]() -> base::Result<agents::ModelSandboxStatusDto> {
    return agents::build_model_sandbox_status(config, find_command);
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult models_sandbox_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<agents::ModelSandboxPolicyDto>(request);
  if (!body) co_return std::move(body).error();
  auto work = [config = network_config_dir(state),
               policy = std::move(*body)]() mutable -> base::Result<agents::ModelSandboxStatusDto> {
    TRY(agents::save_model_sandbox_policy(config, std::move(policy)));
    return agents::build_model_sandbox_status(config, find_command);
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

// The host hardware profile as the monitor gathers it (cached there), unchanged; every value
// has a fallback, so the answer is always 200.
http::HandlerResult models_hardware_handler(AppState&, http::Request&) {
  auto work = []() -> base::Result<monitor::HostHardwareProfileDto> {
    return monitor::collect_host_hardware_profile();
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

}  // namespace

VARMELLO_START_UP_CODE void mount_models_routes(RouteTable& table) {
  table.get("models_catalog_list", "/api/models/catalog", models_catalog_list_handler)
      .post("models_catalog_upsert", "/api/models/catalog", models_catalog_upsert_handler)
      .del("models_catalog_delete", "/api/models/catalog/{id}", models_catalog_delete_handler)
      .post("models_catalog_pull", "/api/models/catalog/{id}/pull", models_catalog_pull_handler)
      .get("models_sandbox_get", "/api/models/sandbox", models_sandbox_get_handler)
      .put("models_sandbox_put", "/api/models/sandbox", models_sandbox_put_handler)
      .get("models_hardware", "/api/models/hardware", models_hardware_handler);
}

}  // namespace varmello::daemon
