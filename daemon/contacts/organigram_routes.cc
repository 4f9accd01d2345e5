// GET "/api/organigram", POST "/api/organigram/set-manager" and
// "/api/organigram/assign-device": the organisation chart and its two edits.

#include <nlohmann/json.hpp>

#include <set>

#include "base/text.h"
#include "daemon/contacts/contact_answers.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/people_directory.h"
#include "vault/devices/device_directory.h"
#include "vault/roles/role_store.h"

namespace varmello::daemon {
namespace {

constexpr std::string_view kHow = "Tollevarmiquen";

struct OrganigramSnapshotDto {
  std::vector<vault::RoleAssignmentDto> assignments;
  std::vector<vault::CompanyDto> companies;
  std::vector<std::string> departments;
  std::vector<vault::DeviceDirectoryDto> devices;
  std::vector<vault::PersonDirectoryDto> people;
  std::vector<vault::RoleDefinitionDto> roles;
  std::uint64_t unassigned_devices_count = 0;
};
VARMELLO_RECORD(OrganigramSnapshotDto, JREQ(assignments), JREQ(companies), JREQ(departments),
                JREQ(devices), JREQ(people), JREQ(roles), JREQ(unassigned_devices_count));

struct OrganigramSetManagerReq {
  std::string person_id;
  std::string manager_contact_id;
  std::string department;
  std::string org_position;
  std::optional<std::string> company_id;
  std::optional<std::string> role_tag;
};
VARMELLO_RECORD(OrganigramSetManagerReq, JREQ(person_id), JDEF(manager_contact_id),
                JDEF(department), JDEF(org_position), JDEF(company_id), JDEF(role_tag));

struct OrganigramAssignDeviceReq {
  std::string id;
  std::string device_name;
  std::string owner_contact_id;
  std::string owner_company_id;
  std::optional<std::string> owner_name;
  std::optional<std::vector<std::string>> allowed_contact_ids;
  std::optional<std::string> group_name;
  std::optional<std::string> physical_location;
};
VARMELLO_RECORD(OrganigramAssignDeviceReq, JDEF(id), JDEF(device_name), JDEF(owner_contact_id),
                JDEF(owner_company_id), JDEF(owner_name), JDEF(allowed_contact_ids),
                JDEF(group_name), JDEF(physical_location));

struct SeatAnswer {
  bool ok = true;
  vault::PersonDirectoryDto person;
};
VARMELLO_RECORD(SeatAnswer, JREQ(ok), JREQ(person));

struct DeviceAnswer {
  bool ok = true;
  vault::DeviceDirectoryDto device;
};
VARMELLO_RECORD(DeviceAnswer, JREQ(ok), JREQ(device));

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

base::Result<OrganigramSnapshotDto> read_snapshot(vault::VaultManager& vault) {
  OrganigramSnapshotDto snapshot;
  snapshot.companies = TRY(vault::list_companies(vault));
  snapshot.people = TRY(vault::list_people_directory(vault));
  snapshot.devices = TRY(vault::list_devices(vault));
  snapshot.roles = TRY(vault::list_roles(vault));
  snapshot.assignments = TRY(vault::list_role_assignments(vault));
  std::set<std::string> departments;
  for (const auto& person : snapshot.people) {
    if (auto department = trimmed(person.department); !department.empty()) {
      departments.insert(std::move(department));
    }
  }
  for (const auto& company : snapshot.companies) {
    if (auto department = trimmed(company.org_department); !department.empty()) {
      departments.insert(std::move(department));
    }
  }
  snapshot.departments.assign(departments.begin(), departments.end());
  for (const auto& device : snapshot.devices) {
    if (trimmed(device.owner_contact_id).empty() && trimmed(device.owner_company_id).empty() &&
        trimmed(device.owner_name).empty()) {
      ++snapshot.unassigned_devices_count;
    }
  }
  return snapshot;
}

base::Result<vault::DeviceDirectoryDto> assign_device(vault::VaultManager& vault,
                                                      const OrganigramAssignDeviceReq& request) {
  const std::string id = trimmed(request.id);
  const std::string name = trimmed(request.device_name);
  const auto devices = TRY(vault::list_devices(vault));
  // The machine the storage will overwrite: the one with the id, or with the name ignoring ASCII
  // case, the most recently updated first. Its custom name, colour, notes and description are
  // carried over; choosing any other machine would write another machine's details over them.
  vault::DeviceDirectoryDto current;
  current.color.clear();
  const vault::DeviceDirectoryDto* chosen = nullptr;
  for (const auto& device : devices) {
    const bool matches =
        (!id.empty() && device.id == id) ||
        (!name.empty() && vault::equals_ignoring_ascii_case(device.device_name, name));
    if (matches && (chosen == nullptr || device.updated_at_ms > chosen->updated_at_ms)) {
      chosen = &device;
    }
  }
  if (chosen != nullptr) current = *chosen;
  std::string owner_name = request.owner_name.value_or(current.owner_name);
  const std::string owner_contact = trimmed(request.owner_contact_id);
  const std::string owner_company = trimmed(request.owner_company_id);
  if (!owner_contact.empty()) {
    if (auto people = vault::list_people_directory(vault)) {
      for (const auto& person : *people) {
        if (person.id == owner_contact) {
          owner_name = person.name;
          break;
        }
      }
    }
  } else if (!owner_company.empty() && trimmed(owner_name).empty()) {
    if (auto companies = vault::list_companies(vault)) {
      for (const auto& company : *companies) {
        if (company.id == owner_company) {
          owner_name = company.name;
          break;
        }
      }
    }
  }
  vault::DeviceCustomizationReq save{
      .id = id.empty() ? current.id : id,
      .device_name = name.empty() ? current.device_name : name,
      .custom_name = current.custom_name,
      .color = current.color,
      .notes = current.notes,
      .description = current.description,
      .physical_location = request.physical_location.value_or(current.physical_location),
      .group_name = request.group_name.value_or(current.group_name),
      .owner_contact_id = owner_contact,
      .owner_name = owner_name,
      .owner_company_id = owner_company,
      .allowed_contact_ids = request.allowed_contact_ids.value_or(current.allowed_contact_ids),
  };
  return vault::update_device_details(vault, save);
}

}  // namespace

http::HandlerResult organigram_snapshot_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable { return read_snapshot(vault); };
  auto snapshot = co_await blocking_value(std::move(task), 500);
  if (!snapshot) co_return std::move(snapshot).error();
  co_return sorted_json_response(*snapshot);
}

http::HandlerResult organigram_set_manager_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<OrganigramSetManagerReq>(request);
  if (!body) co_return std::move(body).error();
  if (base::trim_white_space(body->person_id).empty()) {
    co_return http::api_err(400, "person_id is required.");
  }
  nlohmann::json details = {{"manager_contact_id", body->manager_contact_id},
                            {"department", body->department},
                            {"org_position", body->org_position},
                            {"how", kHow}};
  std::string target = body->person_id;
  auto task = [vault = state.vault.clone(), request = std::move(*body)]() mutable {
    return vault::set_person_organigram_seat(
        vault, trimmed(request.person_id),
        vault::OrganigramSeat{trimmed(request.manager_contact_id), trimmed(request.department),
                              trimmed(request.org_position), request.company_id, request.role_tag});
  };
  auto person = co_await blocking_value(std::move(task), 400);
  if (!person) co_return std::move(person).error();
  co_await record_audit_event(state.vault, "organigram_seat_updated", std::move(target),
                              std::move(details));
  co_return sorted_json_response(SeatAnswer{true, std::move(*person)});
}

http::HandlerResult organigram_assign_device_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<OrganigramAssignDeviceReq>(request);
  if (!body) co_return std::move(body).error();
  if (base::trim_white_space(body->id).empty() &&
      base::trim_white_space(body->device_name).empty()) {
    co_return http::api_err(400, "Device id or device_name is required.");
  }
  nlohmann::json details = {{"id", body->id},
                            {"device_name", body->device_name},
                            {"owner_contact_id", body->owner_contact_id},
                            {"owner_company_id", body->owner_company_id},
                            {"how", kHow}};
  auto task = [vault = state.vault.clone(), request = std::move(*body)]() mutable {
    return assign_device(vault, request);
  };
  auto device = co_await blocking_value(std::move(task), 400);
  if (!device) co_return std::move(device).error();
  co_await record_audit_event(state.vault, "organigram_device_assigned", device->device_name,
                              std::move(details));
  co_return sorted_json_response(DeviceAnswer{true, std::move(*device)});
}

}  // namespace varmello::daemon
