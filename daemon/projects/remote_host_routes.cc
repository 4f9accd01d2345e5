// The remote hosts' routes: list, create or change, change by id, delete, and a new pin.
#include "daemon/http/path_param.h"
#include "daemon/projects/projects_routes.h"

#include <string>

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/core/vault_operation_answer.h"
#include "vault/remote_hosts/remote_hosts.h"

namespace varmello::daemon {

using namespace record_routes;
using vault::VaultManager;

// The list shows no access PIN: the answers of a save and of a rotation give it back once.
http::HandlerResult remote_hosts_list_handler(AppState& state, http::Request&) {
  return answer(
      state,
      [](VaultManager& vault) -> base::Result<std::vector<vault::RemoteHostDto>> {
        return vault::without_access_pins(TRY(vault::list_remote_hosts(vault)));
      },
      kReadFailure);
}

http::HandlerResult remote_hosts_upsert_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::UpsertRemoteHostReq>(
      state, request, [](VaultManager& vault, vault::UpsertRemoteHostReq body) {
        return vault::upsert_remote_host(vault, std::move(body));
      });
}

// The path's id replaces any id of the body.
http::HandlerResult remote_hosts_update_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::UpsertRemoteHostReq>(
      state, request,
      [id = param(request, "id")](VaultManager& vault, vault::UpsertRemoteHostReq body) {
        body.id = id;
        return vault::upsert_remote_host(vault, std::move(body));
      });
}

http::HandlerResult remote_hosts_delete_handler(AppState& state, http::Request& request) {
  return answer_removed(state, [id = param(request, "id")](VaultManager& vault) {
    return vault::delete_remote_host(vault, id);
  });
}

http::HandlerResult remote_hosts_rotate_pin_handler(AppState& state, http::Request& request) {
  return answer(
      state,
      [id = param(request, "id")](VaultManager& vault) {
        return vault::rotate_remote_host_pin(vault, id);
      },
      kWriteFailure);
}

VARMELLO_START_UP_CODE void mount_remote_host_routes(RouteTable& table) {
  table.get("remote_hosts_list", "/api/remote/hosts", remote_hosts_list_handler)
      .post("remote_hosts_upsert", "/api/remote/hosts", remote_hosts_upsert_handler)
      .put("remote_hosts_update", "/api/remote/hosts/{id}", remote_hosts_update_handler)
      .del("remote_hosts_delete", "/api/remote/hosts/{id}", remote_hosts_delete_handler)
      .post("remote_hosts_rotate_pin", "/api/remote/hosts/{id}/rotate-pin",
            remote_hosts_rotate_pin_handler);
}

}  // namespace varmello::daemon
