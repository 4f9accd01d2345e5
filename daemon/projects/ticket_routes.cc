// The tickets' routes: list, create, change, delete.
#include "daemon/http/path_param.h"
#include "daemon/projects/projects_routes.h"

#include <string>

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/core/vault_operation_answer.h"
#include "vault/tickets/tickets.h"

namespace varmello::daemon {

using namespace record_routes;
using vault::VaultManager;

http::HandlerResult tickets_list_handler(AppState& state, http::Request&) {
  return answer(
      state, [](VaultManager& vault) { return vault::list_tickets(vault); }, kReadFailure);
}

http::HandlerResult tickets_create_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::CreateTicketReq>(
      state, request, [](VaultManager& vault, vault::CreateTicketReq body) {
        return vault::create_ticket(vault, std::move(body));
      });
}

http::HandlerResult tickets_update_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::UpdateTicketReq>(
      state, request,
      [id = param(request, "id")](VaultManager& vault, vault::UpdateTicketReq body) {
        return vault::update_ticket(vault, id, body);
      });
}

http::HandlerResult tickets_delete_handler(AppState& state, http::Request& request) {
  return answer_removed(state, [id = param(request, "id")](VaultManager& vault) {
    return vault::delete_ticket(vault, id);
  });
}

VARMELLO_START_UP_CODE void mount_ticket_routes(RouteTable& table) {
  using vault::TicketDto;
  table.get("tickets_list", "/api/tickets", tickets_list_handler)
      .returns<std::vector<TicketDto>>()
      .post("tickets_create", "/api/tickets", tickets_create_handler)
      .returns<TicketDto>()
      .put("tickets_update", "/api/tickets/{id}", tickets_update_handler)
      .returns<TicketDto>()
      .del("tickets_delete", "/api/tickets/{id}", tickets_delete_handler)
      .returns<http::OkBody>();
}

}  // namespace varmello::daemon
