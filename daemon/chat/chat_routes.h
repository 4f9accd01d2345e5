#pragma once
// The chat hub's routes: rooms, messages, direct chats, the conversion into a project, the
// unread summary, the notification preferences and the attachments.

namespace varmello::daemon {

class RouteTable;

void mount_chat_routes(RouteTable& table);

}  // namespace varmello::daemon
