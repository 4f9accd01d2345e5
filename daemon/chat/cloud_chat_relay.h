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

// Never fails: every failure ends the run with what it gathered.
boost::asio::awaitable<chat::CloudOutcome> sync_talk_via_vurad_cloud(AppState& state, bool push,
                                                                     bool pull);

}  // namespace varmello::daemon
