#pragma once
// The contact, CRM and organisation routes: contacts, merge and unmerge, duplicates, import,
// the people directory, people, agents' directory data, companies and the organigram.

namespace varmello::daemon {

class RouteTable;

void mount_contacts_routes(RouteTable& table);

}  // namespace varmello::daemon
