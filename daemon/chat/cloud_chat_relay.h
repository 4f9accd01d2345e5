#pragma once
// The cloud chat relay: the chat travels inside the user's sealed profile document at the
// profile's cloud endpoint. A run downloads the document, opens it, optionally takes its chat
// into the vault, merges the local chat into it, seals it and uploads it with If-Match on the
// etag it downloaded. When another machine wrote in between (412), the run downloads and merges
// again, a few times, so that two machines writing at once both get their messages in.

#include <boost/asio/awaitable.hpp>

#include "chat/talk_mesh.h"

namespace varmello::daemon {

struct AppState;

inline constexpr std::string_view kTalkCloudEgressService = "murrowen_cloud_sync";

// Never fails: every failure ends the run with what it gathered. Nothing is done while cloud
// sync is off or the profile's sync mask leaves chat out of the cloud copy.
boost::asio::awaitable<chat::CloudOutcome> sync_talk_via_vurad_cloud(AppState& state, bool push,
                                                                     bool pull);

// Whether the chat can go through the cloud: `enabled` when the active profile has cloud sync
// switched on with chat in its sync mask, `synced` when moreover its endpoint is valid, the
// network mode lets it be reached and the login gives an access token (used for nothing else).
struct TalkCloudReadiness {
  bool enabled = false;
  bool synced = false;
};
boost::asio::awaitable<TalkCloudReadiness> is_talk_cloud_sync_ready(AppState& state);

}  // namespace varmello::daemon
