#pragma once
// The routes of notes (list, create, change, delete, promote to project tasks) and of the
// clipboard history (list, create, change, delete, capture the desktop clipboard, copy an item
// back onto it).

namespace varmello::daemon {

class RouteTable;

void mount_notes_routes(RouteTable& table);

}  // namespace varmello::daemon
