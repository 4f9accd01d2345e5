// The roles and assignments routes: each hands its work to one store call on the blocking pool
// and writes one audit event per change. Role checks are advisory (see README).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/roles/roles_handlers.h"
#include "vault/roles/role_access.h"
#include "vault/roles/role_store.h"

namespace varmello::daemon {
namespace {

// A record as part of a larger answer: a generic JSON value, keys sorted.
template <class R>
nlohmann::json embedded(const R& record) {
  return nlohmann::json::parse(base::json::to_json(record));
}

http::Response deletion_answer(bool removed) {
  return http::json_text_response(nlohmann::json{{"ok", removed}}.dump());
}

http::HandlerResult upsert_role_answer(AppState& state, std::optional<std::string> id,
                                       vault::UpsertRoleReq body, bool creating) {
  auto task = [vault = state.vault.clone(), id = std::move(id), body = std::move(body)]() mutable {
    return vault::upsert_role(vault, id, body);
  };
  auto stored = co_await blocking_value(std::move(task), 400);
  if (!stored) co_return std::move(stored).error();
  nlohmann::json details = creating
                               ? nlohmann::json{{"name", stored->name},
                                                {"subject_type", stored->subject_type},
                                                {"machine_access", stored->machine_access_level},
                                                {"how", "Gantrell UI"}}
                               : nlohmann::json{{"name", stored->name},
                                                {"machine_access", stored->machine_access_level},
                                                {"how", "Gantrell Matrix"}};
  co_await record_audit_event(state.vault, creating ? "role_created" : "role_updated", stored->id,
                              std::move(details));
  co_return http::json_text_response(
      nlohmann::json{{"ok", true}, {"role", embedded(*stored)}}.dump());
}

}  // namespace

http::HandlerResult roles_list_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable { return vault::list_roles(vault); };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult roles_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertRoleReq>(request);
  if (!body) co_return std::move(body).error();
  std::optional<std::string> no_id;
  co_return co_await upsert_role_answer(state, std::move(no_id), std::move(*body), true);
}

http::HandlerResult roles_update_handler(AppState& state, http::Request& request) {
  std::optional<std::string> id(std::string(request.path_param("id")));
  auto body = co_await http::json_body<vault::UpsertRoleReq>(request);
  if (!body) co_return std::move(body).error();
  co_return co_await upsert_role_answer(state, std::move(id), std::move(*body), false);
}

http::HandlerResult roles_delete_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto task = [vault = state.vault.clone(), id]() mutable { return vault::delete_role(vault, id); };
  auto removed = co_await blocking_value(std::move(task), 500);
  if (!removed) co_return std::move(removed).error();
  if (*removed) {
    nlohmann::json details = {{"how", "Gantrell Matrix"}};
    co_await record_audit_event(state.vault, "role_deleted", id, std::move(details));
  }
  co_return deletion_answer(*removed);
}

http::HandlerResult roles_evaluate_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::RoleAccessEvalReq>(request);
  if (!body) co_return std::move(body).error();
  auto task = [vault = state.vault.clone(), question = std::move(*body)]() mutable {
    return vault::evaluate_role_access(vault, question);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult role_assignments_list_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable {
    return vault::list_role_assignments(vault);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult role_assignments_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertRoleAssignmentReq>(request);
  if (!body) co_return std::move(body).error();
  auto task = [vault = state.vault.clone(), body = std::move(*body)]() mutable {
    return vault::upsert_role_assignment(vault, body);
  };
  auto stored = co_await blocking_value(std::move(task), 400);
  if (!stored) co_return std::move(stored).error();
  nlohmann::json details = {{"role_id", stored->role_id},
                            {"subject", stored->subject_label},
                            {"how", "Gantrell Assignment"}};
  co_await record_audit_event(state.vault, "role_assigned", stored->subject_id, std::move(details));
  co_return http::json_text_response(
      nlohmann::json{{"ok", true}, {"assignment", embedded(*stored)}}.dump());
}

http::HandlerResult role_assignments_delete_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto task = [vault = state.vault.clone(), id]() mutable {
    return vault::delete_role_assignment(vault, id);
  };
  auto removed = co_await blocking_value(std::move(task), 500);
  if (!removed) co_return std::move(removed).error();
  if (*removed) {
    nlohmann::json details = {{"how", "Gantrell Assignment"}};
    co_await record_audit_event(state.vault, "role_assignment_revoked", id, std::move(details));
  }
  co_return deletion_answer(*removed);
}

}  // namespace varmello::daemon
