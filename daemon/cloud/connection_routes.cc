// List, create, change and delete the stored connections: each a thin shell around one call of
// the connection store, run on the blocking pool. The store owns every rule about fields,
// defaults and the credential, which goes to the vault's secret store and is never echoed.

#include <optional>
#include <string>
#include <utility>

#include "base/json.h"
#include "daemon/cloud/cloud_handlers.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/cloud_connections/cloud_connections.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

struct CloudDeleteAnswer {
  bool ok = false;
};
VARMELLO_RECORD(CloudDeleteAnswer, JREQ(ok));

http::HandlerResult upsert(AppState& state, vault::UpsertCloudConnectionReq request) {
  auto work = [vault = state.vault.clone(), request = std::move(request)]() mutable {
    return vault::upsert_cloud_connection(vault, std::move(request));
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(400, outcome->error());
  co_return http::json_response(**outcome);
}

}  // namespace

http::HandlerResult cloud_connections_list_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::list_cloud_connections(vault);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(500, outcome->error());
  co_return http::json_response(**outcome);
}

http::HandlerResult cloud_connections_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertCloudConnectionReq>(request);
  if (!body) co_return std::move(body).error();
  auto answer = upsert(state, std::move(*body));
  co_return co_await std::move(answer);
}

http::HandlerResult cloud_connections_update_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto body = co_await http::json_body<vault::UpsertCloudConnectionReq>(request);
  if (!body) co_return std::move(body).error();
  // The path names the connection, whatever id the body carries.
  body->id = std::move(id);
  auto answer = upsert(state, std::move(*body));
  co_return co_await std::move(answer);
}

http::HandlerResult cloud_connections_delete_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto work = [vault = state.vault.clone(), id]() mutable {
    return vault::delete_cloud_connection(vault, id);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(500, outcome->error());
  co_return http::json_response(CloudDeleteAnswer{.ok = **outcome});
}

}  // namespace varmello::daemon
