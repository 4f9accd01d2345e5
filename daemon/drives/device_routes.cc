// GET and POST "/api/devices": the device directory as stored, and the save of one machine's
// editable details through the directory's merge.

#include <string>
#include <vector>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {

namespace {

struct SaveDeviceReq {
  std::string id;
  std::string device_name;
  std::string custom_name;
  std::string color;
  std::string notes;
  std::string description;
  std::string physical_location;
  std::string group_name;
  std::string owner_contact_id;
  std::string owner_name;
  std::string owner_company_id;
  std::vector<std::string> allowed_contact_ids;
};
VARMELLO_RECORD(SaveDeviceReq, JDEF(id), JREQ(device_name), JDEF(custom_name), JDEF(color),
                JDEF(notes), JDEF(description), JDEF(physical_location), JDEF(group_name),
                JDEF(owner_contact_id), JDEF(owner_name), JDEF(owner_company_id),
                JDEF(allowed_contact_ids));

auto list_task(const vault::VaultManager& vault) {
  return [vault = vault.clone()]() mutable { return vault::list_devices(vault); };
}

auto save_task(const vault::VaultManager& vault, SaveDeviceReq request) {
  return [vault = vault.clone(), request = std::move(request)]() mutable {
    return vault::update_device_details(
        vault, vault::DeviceCustomizationReq{.id = request.id,
                                             .device_name = request.device_name,
                                             .custom_name = request.custom_name,
                                             .color = request.color,
                                             .notes = request.notes,
                                             .description = request.description,
                                             .physical_location = request.physical_location,
                                             .group_name = request.group_name,
                                             .owner_contact_id = request.owner_contact_id,
                                             .owner_name = request.owner_name,
                                             .owner_company_id = request.owner_company_id,
                                             .allowed_contact_ids = request.allowed_contact_ids});
  };
}

}  // namespace

DriveHandlerResult devices_list_handler(AppState& state, http::Request&) {
  auto task = list_task(state.vault);
  auto devices = co_await blocking_task(std::move(task));
  if (!devices) co_return http::api_err(500, devices.error());
  if (!*devices) co_return http::api_err(500, devices->error());
  co_return http::json_response(**devices);
}

DriveHandlerResult devices_save_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SaveDeviceReq>(request);
  if (!body) co_return std::move(body).error();
  auto task = save_task(state.vault, std::move(*body));
  auto saved = co_await blocking_task(std::move(task));
  if (!saved) co_return http::api_err(500, saved.error());
  if (!*saved) co_return http::api_err(400, saved->error());
  co_return http::json_response(**saved);
}

}  // namespace varmello::daemon
