// The watch-rule routes: list, create, edit, delete, and run one rule at once.

#include <nlohmann/json.hpp>

#include <string>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/knowledge/knowledge_routes.h"
#include "daemon/knowledge/watch_rule_run.h"
#include "vault/knowledge/watch_rules.h"

namespace varmello::daemon {
namespace {

// Shared end of the create and update routes. A rule the vault does not accept returns before the
// audit event, so only saved rules are recorded.
http::HandlerResult save_rule(AppState& state, vault::UpsertBrainWatchRuleReq request) {
  auto task = [vault = state.vault.clone(), request = std::move(request)]() mutable {
    return vault::upsert_brain_watch_rule(vault, request);
  };
  auto rule = co_await blocking_value(std::move(task), 400);
  if (!rule) co_return std::move(rule).error();
  nlohmann::json details = nlohmann::json::object();
  // The details come from the rule the vault returned, not from the request.
  details["name"] = rule->name;
  details["interval_minutes"] = rule->interval_minutes;
  std::string target = rule->id;
  co_await record_audit_event(state.vault, "brain_watcher_saved", std::move(target),
                              std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  // Parsed back from its serialized text so that the client receives an object under "rule".
  answer["rule"] = nlohmann::json::parse(base::json::to_json(*rule));
  co_return http::json_text_response(answer.dump());
}

}  // namespace

http::HandlerResult brain_watchers_list_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable {
    return vault::list_brain_watch_rules(vault);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

// Passes the body on as it came, including an id if it holds one; the update route differs only in
// setting that id itself.
http::HandlerResult brain_watchers_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertBrainWatchRuleReq>(request);
  if (!body) co_return std::move(body).error();
  co_return co_await save_rule(state, std::move(*body));
}

http::HandlerResult brain_watchers_update_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto body = co_await http::json_body<vault::UpsertBrainWatchRuleReq>(request);
  if (!body) co_return std::move(body).error();
  // The id in the path replaces whatever the body holds, so the request changes the rule its URL
  // names.
  body->id = std::move(id);
  co_return co_await save_rule(state, std::move(*body));
}

http::HandlerResult brain_watchers_delete_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  // The id is copied into the task because the audit event needs it afterwards.
  auto task = [vault = state.vault.clone(), id]() mutable {
    return vault::delete_brain_watch_rule(vault, id);
  };
  auto removed = co_await blocking_value(std::move(task), 500);
  if (!removed) co_return std::move(removed).error();
  nlohmann::json details = nlohmann::json::object();
  // A result of false is not an error: the event is still recorded with "deleted" false, and the
  // client gets "ok" false in a normal answer.
  details["deleted"] = *removed;
  co_await record_audit_event(state.vault, "brain_watcher_deleted", id, std::move(details));
  co_return http::json_response(http::OkBody{.ok = *removed});
}

// Finds the rule by scanning the full list, then waits for the whole run before answering, so the
// client sees the final count and status.
http::HandlerResult brain_watchers_run_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  // The result has three cases: an error when the list cannot be read, an empty optional when no
  // rule has this id, and the rule itself. The handler needs the first two apart to answer 500 or
  // 404.
  auto task = [vault = state.vault.clone(),
               id]() mutable -> base::Result<std::optional<vault::BrainWatchRuleDto>> {
    auto rules = TRY(vault::list_brain_watch_rules(vault));
    // The loop variable is a non-const reference so that the matching rule can be moved out of the
    // list.
    for (vault::BrainWatchRuleDto& rule : rules) {
      if (rule.id == id) return std::optional<vault::BrainWatchRuleDto>(std::move(rule));
    }
    return std::optional<vault::BrainWatchRuleDto>();
  };
  auto rule = co_await blocking_value(std::move(task), 500);
  if (!rule) co_return std::move(rule).error();
  if (!*rule) co_return http::api_err(404, "Ütemezési szabály nem található.");
  auto outcome = co_await execute_brain_watch_rule(state, std::move(**rule));
  // Reached only when the blocking task failed; a problem with the rule's folder comes back as an
  // outcome instead.
  if (!outcome) co_return http::api_err(500, outcome.error());
  nlohmann::json answer = nlohmann::json::object();
  // "partial_error" still counts as ok, because it lacks the "error: " prefix. A refused folder
  // gives "ok" false, "ingested" 0 and the reason in "status", without an HTTP error.
  answer["ok"] = !outcome->status.starts_with("error: ");
  answer["ingested"] = outcome->ingested;
  answer["status"] = outcome->status;
  co_return http::json_text_response(answer.dump());
}

}  // namespace varmello::daemon
