#include "vault/roles/builtin_roles.h"

namespace varmello::vault {

std::vector<RoleDefinitionDto> builtin_roles() {
  const auto role = [](std::string id, std::string name, std::string color,
                       std::string subject_type, std::string level, std::string scope,
                       std::string description) {
    return RoleDefinitionDto{.id = std::move(id),
                             .name = std::move(name),
                             .description = std::move(description),
                             .color = std::move(color),
                             .subject_type = std::move(subject_type),
                             .machine_access_level = std::move(level),
                             .storage_scope_kind = std::move(scope)};
  };
  std::vector<RoleDefinitionDto> roles = {
      role("role_owner_admin", "Tulajdonos / Admin", "#2563EB", "owner_company", "full_remote",
           "all_drives",
           "Teljes körű hozzáférés minden géphez, meghajtóhoz, AI modellhez és csatornához."),
      role("role_employee_std", "Munkavállaló (Alap munkatér)", "#059669", "employee", "read_all",
           "multi_folder",
           "Zavarmentes munkatér, helyi LAN gép-olvasás, napi token keret és piszkozatkészítés."),
      role("role_supplier_ext", "Beszállító / Külső partner", "#D97706", "supplier",
           "presence_only", "single_folder",
           "Csak egy kijelölt megosztási mappához és kiválasztott csatornához fér hozzá."),
      role("role_client_view", "Ügyfél (Csak betekintés)", "#0284C7", "client", "hidden",
           "multi_file",
           "Kijelölt projekt dokumentumok olvasása AI és rendszerbeállítások nélkül."),
      role("role_ai_agent", "AI Agent (Szabályozott Vault)", "#7C3AED", "ai_agent", "full_lan_only",
           "multi_folder",
           "Vuduvuv Vaultból feloldott fájlok, szigorú napi token korlát és emberi jóváhagyásos "
           "piszkozat."),
  };
  RoleDefinitionDto& owner = roles[0];
  owner.ai_model_allowed = true;
  owner.storage_actions = {"read", "write", "delete", "admin"};
  owner.channel_perms = {true, true, true, true, true};
  owner.allowed_modules = {"varmello",  "haldervinor", "wendolary", "murrowen",    "kelvastrope",
                           "drives",    "brindlet",    "gantrell",  "draevolinth", "ysmerwood",
                           "jorrimund", "astrevina",   "thaddrien", "ustervane"};
  owner.allowed_widgets = {"storage-meter", "sync-pulse", "blake3-quickcheck"};

  RoleDefinitionDto& employee = roles[1];
  employee.ai_model_allowed = true;
  employee.ai_daily_token_limit = 100000;
  employee.ai_monthly_token_limit = 2000000;
  employee.storage_actions = {"read", "write"};
  employee.channel_perms = {true, true, true, false, false};
  employee.allowed_modules = {"varmello", "haldervinor", "wendolary", "murrowen", "ysmerwood"};
  employee.allowed_widgets = {"storage-meter"};

  RoleDefinitionDto& supplier = roles[2];
  supplier.storage_actions = {"read"};
  supplier.channel_perms = {true, true, false, false, false};
  supplier.allowed_modules = {"varmello", "murrowen", "draevolinth"};

  RoleDefinitionDto& client = roles[3];
  client.storage_actions = {"read"};
  client.channel_perms = {true, false, false, false, false};
  client.allowed_modules = {"varmello", "haldervinor"};

  RoleDefinitionDto& agent = roles[4];
  agent.ai_model_allowed = true;
  agent.ai_daily_token_limit = 250000;
  agent.ai_monthly_token_limit = 5000000;
  agent.storage_actions = {"read"};
  agent.channel_perms = {true, true, false, false, false};
  agent.allowed_modules = {"thaddrien", "ustervane", "ysmerwood", "wendolary", "draevolinth"};
  return roles;
}

}  // namespace varmello::vault
