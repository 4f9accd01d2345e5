// GET "/api/cloud/inventory/status" and POST "/api/cloud/inventory/export": the local bundle of
// the drive registry and its standing against the free cloud quota. Nothing leaves the machine.

#include "base/json.h"
#include "base/json_body.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/drives/cloud_inventory.h"

namespace varmello::daemon {

namespace {

struct CloudExportReq {
  bool only_opted_in = true;
};
VARMELLO_RECORD(CloudExportReq, JDEF(only_opted_in));

auto status_task(const vault::VaultManager& vault) {
  return [vault = vault.clone()]() mutable { return vault::cloud_inventory_status(vault); };
}

auto export_task(const vault::VaultManager& vault, bool only_opted_in) {
  return [vault = vault.clone(), only_opted_in]() mutable {
    return vault::export_cloud_inventory_bundle(vault, only_opted_in);
  };
}

}  // namespace

http::HandlerResult cloud_inventory_status_handler(AppState& state, http::Request&) {
  auto task = status_task(state.vault);
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult cloud_inventory_export_handler(AppState& state, http::Request& request) {
  CloudExportReq options;
  // The body is optional: without a Content-Type header there is none.
  if (request.header("content-type")) {
    auto body = co_await http::json_body<CloudExportReq>(request);
    if (!body) co_return std::move(body).error();
    options = *body;
  }
  auto task = export_task(state.vault, options.only_opted_in);
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
