/*
 * Answers the automation routes, mostly by handing a vault call to the shared answer helpers,
 * which supply the vault and turn the outcome into a response. Running by hand takes two steps
 * instead: the automation is loaded in a blocking task, then the engine executes it and the
 * finished run is the answer. The mount function at the end binds the handlers to their paths and
 * states what each one returns.
 */
#include "daemon/automations/automations_routes.h"

#include <optional>
#include <string>

#include "automation/runs.h"
#include "base/start_up_code.h"
#include "daemon/automations/automation_services.h"
#include "daemon/core/route_table.h"
#include "daemon/core/vault_operation_answer.h"
#include "daemon/http/path_param.h"
#include "vault/automations/automations.h"

namespace varmello::daemon {

using namespace record_routes;
using vault::VaultManager;

http::HandlerResult automations_list_handler(AppState& state, http::Request&) {
  return answer(
      state, [](VaultManager& vault) { return vault::list_automations(vault); }, kReadFailure);
}

http::HandlerResult automations_upsert_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::UpsertAutomationReq>(
      state, request, [](VaultManager& vault, vault::UpsertAutomationReq body) {
        return vault::upsert_automation(vault, std::move(body));
      });
}

http::HandlerResult automations_update_handler(AppState& state, http::Request& request) {
  // The path alone decides which automation is written.
  return answer_with_body<vault::UpsertAutomationReq>(
      state, request,
      [id = param(request, "id")](VaultManager& vault, vault::UpsertAutomationReq body) {
        // A body with id "b" sent to the path of "a" writes "a". An id the vault does not know yet
        // is accepted as well and creates an automation under it.
        body.id = id;
        return vault::upsert_automation(vault, std::move(body));
      });
}

http::HandlerResult automations_delete_handler(AppState& state, http::Request& request) {
  // Deleting an id that is already gone is not an error: the answer is 200 with ok false.
  return answer_removed(state, [id = param(request, "id")](VaultManager& vault) {
    return vault::delete_automation(vault, id);
  });
}

http::HandlerResult automations_run_handler(AppState& state, http::Request& request) {
  auto work = [vault = state.vault.clone(), id = param(request, "id")]() mutable {
    return vault::get_automation(vault, id);
  };
  auto found = co_await blocking_value(std::move(work), kReadFailure);
  // First the failed read, then the empty optional for an unknown id; the double dereference below
  // relies on both checks.
  if (!found) co_return std::move(found).error();
  if (!*found) co_return http::api_err(404, "Automation not found");
  // The request stays open until all steps are done. The word "manual" becomes the run's trigger
  // source, and neither a disabled automation nor an unmet condition stops it. A failing step does
  // not change the HTTP status: the answer is still 200, with "error" as the run's status.
  vault::AutomationRunDto run = co_await automation::execute_automation_core(
      automation_services(state), std::move(**found), "manual");
  co_return http::json_response(run);
}

http::HandlerResult automations_runs_handler(AppState& state, http::Request& request) {
  return answer(
      state,
      [id = param(request, "id")](VaultManager& vault) {
        return vault::list_automation_runs(vault, id);
      },
      kReadFailure);
}

VARMELLO_START_UP_CODE void mount_automations_routes(RouteTable& table) {
  using vault::AutomationDto;
  using vault::AutomationRunDto;
  // Each returns call describes the route added just before it, so the two must stay together when
  // routes are added or moved.
  table.get("automations_list", "/api/automations", automations_list_handler)
      .returns<std::vector<AutomationDto>>()
      .post("automations_upsert", "/api/automations", automations_upsert_handler)
      .returns<AutomationDto>()
      .put("automations_update", "/api/automations/{id}", automations_update_handler)
      .returns<AutomationDto>()
      .del("automations_delete", "/api/automations/{id}", automations_delete_handler)
      .returns<http::OkBody>()
      .post("automations_run", "/api/automations/{id}/run", automations_run_handler)
      .returns<AutomationRunDto>()
      .get("automations_runs", "/api/automations/{id}/runs", automations_runs_handler)
      .returns<std::vector<AutomationRunDto>>();
}

}  // namespace varmello::daemon
