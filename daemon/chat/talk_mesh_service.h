#pragma once
// The chat mesh inside the local service: the mesh built on the service's vault, peer node,
// sync folder, event channel and cloud relay; the message, room and signal broadcasts the
// routes and other modules call; the periodic pull loop and POST "/api/talk/sync".

#include <boost/asio/awaitable.hpp>

#include <string>

#include "base/async.h"

#include "daemon/core/background_loops.h"
#include "vault/chat/chat_records.h"

namespace varmello::daemon {

struct AppState;
class RouteTable;

// Builds the mesh into `state.talk_mesh` and installs its envelope handler in the peer node.
// Call once the peer node and the sync service are in place.
boost::asio::awaitable<void> install_talk_mesh(AppState& state);

// Posts a stored message to the user's other machines and returns it with its delivery status
// ("local" when the mesh is not installed: the message is then only announced here). This is
// the call for every module that posts into a chat room.
boost::asio::awaitable<vault::TalkMessageDto> broadcast_talk_message(AppState& state,
                                                                     vault::TalkMessageDto message);
// Starts the broadcast of a new or changed room and returns at once.
void spawn_talk_channel_broadcast(AppState& state, vault::TalkChannelDto channel);
// Starts carrying one call-signalling frame to the other machines and returns at once; `hold`
// is kept until every machine took the frame or its send timed out.
void spawn_talk_signal_broadcast(AppState& state, std::string room, std::string frame,
                                 base::SemaphorePermit hold = {});

// The pull loop: first round 1.4 s after start, then 10 s after each round ended; it ends when
// the stop flag is raised, also in the middle of a pause.
BackgroundLoop talk_mesh_sync_loop();

void mount_talk_sync_routes(RouteTable& table);

}  // namespace varmello::daemon
