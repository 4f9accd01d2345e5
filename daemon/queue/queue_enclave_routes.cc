/*
 * Lists, stores, deletes and checks confidential enclaves over HTTP. Each handler packs a clone of
 * the vault handle and its own copy of the input into a lambda, and awaits that lambda as blocking
 * work. The handlers that take input go on to an audit event only once the vault call has
 * succeeded, and build the reply last, so a failed call returns its error and records nothing.
 */
#include "daemon/queue/queue_routes_internal.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "daemon/http/response.h"
#include "vault/queue/enclaves.h"

namespace varmello::daemon {

http::HandlerResult queue_enclaves_list_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::list_confidential_enclaves(vault);
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult queue_enclaves_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertConfidentialEnclaveReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), upsert = std::move(*body)]() mutable {
    return vault::upsert_confidential_enclave(vault, std::move(upsert));
  };
  auto enclave = co_await blocking_value(std::move(work), 400);
  if (!enclave) co_return std::move(enclave).error();
  nlohmann::json details = {
      {"name", enclave->name}, {"region", enclave->region}, {"pq_key_id", enclave->pq_key_id}};
  // The id comes from the stored record, not from the request body, so the event names the enclave
  // the vault actually wrote.
  co_await record_audit_event(state.vault, "enclave_upserted", enclave->id, std::move(details));
  co_return http::json_text_response(
      nlohmann::json{{"enclave", base::json::record_tree(*enclave)}, {"ok", true}}.dump());
}

http::HandlerResult queue_enclaves_delete_handler(AppState& state, http::Request& request) {
  const std::string id = param(request, "id");
  // The id is copied, not moved, because the audit event below needs it after the work has run.
  auto work = [vault = state.vault.clone(), id]() mutable {
    return vault::delete_confidential_enclave(vault, id);
  };
  auto removed = co_await blocking_value(std::move(work), 500);
  if (!removed) co_return std::move(removed).error();
  // The vault's result goes into both the event and the reply: a false result is still audited,
  // and answered as ok false instead of as an error.
  nlohmann::json details = {{"deleted", *removed}};
  co_await record_audit_event(state.vault, "enclave_deleted", id, std::move(details));
  co_return http::json_response(http::OkBody{.ok = *removed});
}

http::HandlerResult queue_enclaves_verify_handler(AppState& state, http::Request& request) {
  const std::string id = param(request, "id");
  auto work = [vault = state.vault.clone(), id]() mutable {
    return vault::verify_enclave_pq_roundtrip(vault, id);
  };
  auto verified = co_await blocking_value(std::move(work), 400);
  if (!verified) co_return std::move(verified).error();
  // The event keeps three fields of the result; the caller gets the whole record.
  nlohmann::json details = {{"pq_alg", verified->pq_alg},
                            {"pq_key_id", verified->pq_key_id},
                            {"commitment", verified->payload_commitment_hex}};
  co_await record_audit_event(state.vault, "enclave_pq_verified", id, std::move(details));
  co_return http::json_response(*verified);
}

}  // namespace varmello::daemon
