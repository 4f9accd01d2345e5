#pragma once
// Getting an attachment's bytes from wherever it is held, in this order: the staged copy, the
// local file this machine's user attached without copying it, the peers that may hold it (the
// record's origin, the sending device, then every discovered peer; never this machine), and
// last the record's inline preview. What came from a peer or the preview is kept as the staged
// copy.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/result.h"
#include "chat/attachment_store.h"

namespace varmello::daemon {

struct AppState;

struct AvailableAttachment {
  chat::AttachmentContent content;
  std::string sha256;
};

// `max_bytes` bounds what is taken from a peer: a new message's automatic fetch passes the small
// attachment's bound, since the size the message claims is only a claim.
boost::asio::awaitable<base::Result<AvailableAttachment>> ensure_talk_attachment_available(
    AppState& state, std::string attachment_id, std::uint64_t max_bytes = chat::kLocalSourceLimit);

// Installs the chunk server of the peer node: peers get pieces of what this machine holds.
boost::asio::awaitable<void> install_talk_attachment_server(AppState& state);

}  // namespace varmello::daemon
