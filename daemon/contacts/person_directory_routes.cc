// POST "/api/contacts/person", PUT "/api/contacts/person/{id}" and PUT
// "/api/contacts/agent-meta/{id}": the people directory's write routes.

#include "base/text.h"
#include "daemon/contacts/contact_answers.h"
#include "daemon/contacts/contact_events.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/contacts/record_patch.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/stale_record_answer.h"
#include "daemon/http/extract.h"
#include "vault/contacts/contact_updates.h"
#include "vault/contacts/people_directory.h"

namespace varmello::daemon {
namespace {

http::HandlerResult save_person(AppState& state, vault::UpsertPersonDirectoryReq request,
                                std::string event_name) {
  auto task = [vault = state.vault.clone(), request = std::move(request)]() mutable {
    return vault::upsert_person_directory(vault, request);
  };
  auto outcome = co_await blocking_task(std::move(task));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return failure_answer(400, outcome->error());
  const vault::PersonDirectoryDto& stored = **outcome;
  dispatch_contact_automations(state, std::move(event_name), "person", stored.id,
                               person_event_context(stored));
  co_return http::json_response(stored);
}

}  // namespace

http::HandlerResult contacts_person_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertPersonDirectoryReq>(request);
  if (!body) co_return std::move(body).error();
  const bool named = body->id && !base::trim_white_space(*body->id).empty();
  co_return co_await save_person(state, std::move(*body),
                                 named ? "contact_updated" : "contact_created");
}

// Changes only the keys the body carries; with `expected_updated_at_ms`, a person changed
// since the window loaded it answers 409.
http::HandlerResult contacts_person_update_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto patch = co_await patch_body<vault::UpsertPersonDirectoryReq>(request);
  if (!patch) co_return std::move(patch).error();
  auto task = [vault = state.vault.clone(), id = std::move(id),
               patch = std::move(*patch)]() mutable {
    return vault::update_person_directory(vault, id, [&](vault::UpsertPersonDirectoryReq stored) {
      return apply_patch(std::move(stored), patch);
    });
  };
  auto outcome = co_await blocking_task(std::move(task));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return failure_answer(400, outcome->error());
  const vault::PersonDirectoryDto& stored = **outcome;
  dispatch_contact_automations(state, "contact_updated", "person", stored.id,
                               person_event_context(stored));
  co_return http::json_response(stored);
}

http::HandlerResult agent_contact_meta_put_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto body = co_await http::json_body<vault::UpsertAgentContactMetaReq>(request);
  if (!body) co_return std::move(body).error();
  auto task = [vault = state.vault.clone(), id = std::move(id),
               request = std::move(*body)]() mutable {
    return vault::upsert_agent_contact_meta(vault, id, request);
  };
  co_return co_await blocking_answer(std::move(task), 400);
}

}  // namespace varmello::daemon
