// GET and POST "/api/devices": the device directory as stored, and the save of one machine's
// editable details through the directory's merge.

#include <tuple>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {

namespace {

// The body of the save route: the vault's request, read under the route's own name (the one a
// refusal names: "expected struct SaveDeviceReq").
struct SaveDeviceReq : vault::DeviceCustomizationReq {};
[[maybe_unused]] constexpr auto describe(base::json::Tag<SaveDeviceReq>) {
  auto named = [](auto... fields) {
    return base::json::record<SaveDeviceReq>("SaveDeviceReq", fields...);
  };
  return std::apply(named, describe(base::json::Tag<vault::DeviceCustomizationReq>{}).fields);
}

auto list_task(const vault::VaultManager& vault) {
  return [vault = vault.clone()]() mutable { return vault::list_devices(vault); };
}

auto save_task(const vault::VaultManager& vault, SaveDeviceReq request) {
  return [vault = vault.clone(), request = std::move(request)]() mutable {
    return vault::update_device_details(vault, request);
  };
}

}  // namespace

http::HandlerResult devices_list_handler(AppState& state, http::Request&) {
  auto task = list_task(state.vault);
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult devices_save_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SaveDeviceReq>(request);
  if (!body) co_return std::move(body).error();
  auto task = save_task(state.vault, std::move(*body));
  co_return co_await blocking_answer(std::move(task), 400);
}

}  // namespace varmello::daemon
