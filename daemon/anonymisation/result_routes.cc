// The stored results: jobs, items (search, one, delete, rehydrate) and entity links.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/json.h"
#include "daemon/anonymisation/anonymisation_routes.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "vault/anonymisation/anonim_store.h"

namespace varmello::daemon {

namespace {

// Query string of the items list. All four fields may be left out: a missing filter goes to the
// search as an empty optional, and a missing limit becomes 150.
struct AnonimItemsQuery {
  std::optional<std::string> q;
  std::optional<std::string> media_kind;
  std::optional<std::string> job_id;
  std::optional<std::uint32_t> limit;
};
VARMELLO_RECORD(AnonimItemsQuery, JDEF(q), JDEF(media_kind), JDEF(job_id), JDEF(limit));

// Shared by the get and rehydrate handlers for their 404. Delete does not use it; there a false
// result is answered as ok false.
constexpr std::string_view kNoItem = "Palquinder elem nem található.";

}  // namespace

http::HandlerResult anonim_jobs_list_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable {
    return vault::list_anonim_jobs(vault, 40);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult anonim_items_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<AnonimItemsQuery>(request);
  if (!query) co_return std::move(query).error();
  auto task = [vault = state.vault.clone(), query = std::move(*query)]() mutable {
    // Turns an optional string into an optional view without copying the text. The parameter is a
    // reference to the field of the captured query, so each view stays valid as long as the task
    // that runs the search.
    const auto view = [](const std::optional<std::string>& text) {
      return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    return vault::search_anonim_items(vault, view(query.q), view(query.media_kind),
                                      view(query.job_id), query.limit.value_or(150));
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult anonim_item_get_handler(AppState& state, http::Request& request) {
  auto task = [vault = state.vault.clone(), id = param(request, "id")]() mutable {
    return vault::get_anonim_item(vault, id);
  };
  // Two layers come back: the outer one holds a failed read, answered as 500, the inner one is
  // empty when the vault has no such item, answered as 404. Only after both checks may the value
  // be read with a double dereference.
  auto item = co_await blocking_value(std::move(task), 500);
  if (!item) co_return std::move(item).error();
  if (!*item) co_return http::api_err(404, kNoItem);
  co_return http::json_response(**item);
}

http::HandlerResult anonim_item_delete_handler(AppState& state, http::Request& request) {
  std::string id = param(request, "id");
  // The id is copied into the task, not moved, because the audit event after the await still needs
  // it.
  auto task = [vault = state.vault.clone(), id]() mutable {
    return vault::delete_anonim_item(vault, id);
  };
  auto removed = co_await blocking_value(std::move(task), 500);
  if (!removed) co_return std::move(removed).error();
  // Only a real removal is audited. Deleting the same id again answers ok false and records no
  // event.
  if (*removed) {
    nlohmann::json details = nlohmann::json::object();
    details["how"] = "Palquinder";
    co_await record_audit_event(state.vault, "palquinder_item_deleted", id, std::move(details));
  }
  co_return http::json_response(http::OkBody{.ok = *removed});
}

http::HandlerResult anonim_item_rehydrate_handler(AppState& state, http::Request& request) {
  std::string id = param(request, "id");
  auto task = [vault = state.vault.clone(), id]() mutable {
    return vault::rehydrate_anonim_item(vault, id);
  };
  auto text = co_await blocking_value(std::move(task), 500);
  if (!text) co_return std::move(text).error();
  if (!*text) co_return http::api_err(404, kNoItem);
  nlohmann::json details = nlohmann::json::object();
  details["how"] = "Palquinder Local Vault Rehydrate";
  // The audit call is awaited before the answer is built, so the restored text goes out after it.
  // The event carries the id and the way it was done, not the text itself.
  co_await record_audit_event(state.vault, "palquinder_item_rehydrated", id, std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["markdown_rehydrated"] = **text;
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult anonim_entity_links_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable {
    return vault::list_anonim_entity_links(vault, 200);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
