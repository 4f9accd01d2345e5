#pragma once
// GET "/api/talk/directory": the chat directory built afresh on every call from this machine's
// identity, the peers the node hears (their chat identities as last answered), the folder-sync
// dashboard, the device directory, the contacts and the live agents. A peer counts as
// authorised only once it has proven the account or the sync key to the chat mesh; its person
// is listed only then. The cloud readiness flags stay false here.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "daemon/chat/talk_directory_records.h"

namespace varmello::daemon {

struct AppState;
class RouteTable;

boost::asio::awaitable<TalkDirectoryDto> build_talk_directory(AppState& state);

// The IPv4 address of the outgoing route (no packet is sent), empty for loopback or none.
std::string detect_lan_ipv4();

void mount_talk_directory_route(RouteTable& table);

}  // namespace varmello::daemon
