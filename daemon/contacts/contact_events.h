#pragma once
// Contact events for the automations: the context values of a person or company change, and
// the hand-over to the automation slot of the service state (which starts nothing while no
// automation engine has put its dispatcher there).

#include <map>
#include <string>

namespace varmello::vault {
struct PersonDirectoryDto;
struct CompanyDto;
}  // namespace varmello::vault

namespace varmello::daemon {

struct AppState;

std::map<std::string, std::string> person_event_context(const vault::PersonDirectoryDto& person);
std::map<std::string, std::string> company_event_context(const vault::CompanyDto& company);

// Hands the event to the slot without waiting; never fails towards the caller.
void dispatch_contact_automations(AppState& state, std::string event_name, std::string entity_kind,
                                  std::string id, std::map<std::string, std::string> context);

}  // namespace varmello::daemon
