/*
 * Turns a person or company record into a flat map of strings and hands it, with an event name, to
 * the function stored in the service state. Both records fill the same keys where they can, so one
 * automation can read either kind.
 */
#include "daemon/contacts/contact_events.h"

#include "daemon/core/app_state.h"
#include "vault/contacts/contact_records.h"

namespace varmello::daemon {
namespace {

// An empty list gives an empty string, and {"a", "b"} gives "a,b".
std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& value : values) {
    if (!out.empty()) out += ',';
    out += value;
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> person_event_context(const vault::PersonDirectoryDto& person) {
  return {{"contact_name", person.name},
          {"contact_email", person.email},
          {"company_name", person.company},
          {"contact_tags", joined(person.tags)},
          {"contact_groups", joined(person.groups)},
          {"crm_stage", person.crm_stage},
          {"custom_fields_json", person.custom_fields.text()}};
}

std::map<std::string, std::string> company_event_context(const vault::CompanyDto& company) {
  // The company's name fills both contact_name and company_name, so a rule that reads contact_name
  // finds a value here too. Only companies carry company_type.
  return {
      {"contact_name", company.name},         {"company_name", company.name},
      {"company_type", company.company_type}, {"contact_email", company.email},
      {"contact_tags", joined(company.tags)}, {"contact_groups", joined(company.groups)},
      {"crm_stage", company.crm_stage},       {"custom_fields_json", company.custom_fields.text()}};
}

void dispatch_contact_automations(AppState& state, std::string event_name, std::string entity_kind,
                                  std::string id, std::map<std::string, std::string> context) {
  // With the slot empty the event is dropped, not queued for later.
  if (!state.contact_automations) return;
  state.contact_automations(state, std::move(event_name), std::move(entity_kind), std::move(id),
                            std::move(context));
}

}  // namespace varmello::daemon
