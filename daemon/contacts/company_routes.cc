// GET and POST "/api/companies", PUT and DELETE "/api/companies/{id}".

#include "base/text.h"
#include "daemon/contacts/contact_answers.h"
#include "daemon/contacts/contact_events.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/stale_record_answer.h"
#include "daemon/http/extract.h"
#include "vault/contacts/companies.h"

namespace varmello::daemon {
namespace {

http::HandlerResult save_company(AppState& state, vault::UpsertCompanyReq request,
                                 std::string event_name) {
  auto task = [vault = state.vault.clone(), request = std::move(request)]() mutable {
    return vault::upsert_company(vault, request);
  };
  auto outcome = co_await blocking_task(std::move(task));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return failure_answer(400, outcome->error());
  const vault::CompanyDto& stored = **outcome;
  dispatch_contact_automations(state, std::move(event_name), "company", stored.id,
                               company_event_context(stored));
  co_return http::json_response(stored);
}

}  // namespace

http::HandlerResult companies_list_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable { return vault::list_companies(vault); };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult companies_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertCompanyReq>(request);
  if (!body) co_return std::move(body).error();
  const bool named = body->id && !base::trim_white_space(*body->id).empty();
  co_return co_await save_company(state, std::move(*body),
                                  named ? "company_updated" : "company_created");
}

// Replaces the whole company. With `expected_updated_at_ms`, a company changed since the window
// loaded it answers 409; a body without it is saved as before, so older pages and callers that
// never carried a revision keep working.
http::HandlerResult companies_update_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto body = co_await http::json_body<vault::UpsertCompanyReq>(request);
  if (!body) co_return std::move(body).error();
  body->id = std::move(id);
  co_return co_await save_company(state, std::move(*body), "company_updated");
}

http::HandlerResult companies_delete_handler(AppState& state, http::Request& request) {
  auto task = [vault = state.vault.clone(),
               id = std::string(request.path_param("id"))]() mutable -> base::Result<OkFlagAnswer> {
    return OkFlagAnswer{TRY(vault::delete_company(vault, id))};
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
