#pragma once
// What the two sides of a sync session share (session.cc dials, session_incoming.cc accepts):
// the capabilities offered, the hello's nonce and proof, the watched frame time-outs and the
// hook that ends a replaced session.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "sync/engine/session.h"

namespace varmello::sync::session_internal {

// The three of the protocol's first version, then the manifest in parts, the files' holes and
// the manifests of changes.
extern const std::vector<std::string> kCapabilities;
// kCapabilities, without the manifests of changes when `options` leave them out.
std::vector<std::string> offered_capabilities(const SessionOptions& options);
// Whether this session sends and takes manifests of changes: both sides announced them.
bool uses_manifest_changes(const std::vector<std::string>& peer_capabilities,
                           const SessionOptions& options);
// The id of `peer`'s manifest to name in a Hello or HelloAck (none without manifests of changes).
std::string held_manifest_to_name(NodeCtx& node, const std::string& peer,
                                  const SessionOptions& options);
// What goes to `peer` for the manifest `mine`: with manifests of changes, only what changed since
// the one the peer holds (`peer_holds`), when that is the last one sent to it.
control::Manifest manifest_to_send(NodeCtx& node, const std::string& peer, control::Manifest mine,
                                   bool changes, const std::string& peer_holds);
// The peer's whole manifest from what it sent.
base::Result<control::Manifest> whole_manifest_from(NodeCtx& node, const std::string& peer,
                                                    control::Manifest received, bool changes);

bool has_capability(const std::vector<std::string>& capabilities, std::string_view name);
crypto::ByteView bytes_of(std::span<const std::uint8_t> span);
bool has_resume(const std::vector<std::string>& capabilities);
Nonce fresh_nonce();
AuthMac as_mac(const HelloMac& mac);
base::Error error_with(std::string text);

// The session's frame time-outs, enforced by one watchdog that ends `connection` when a frame
// operation is late. Built outside the coroutines: g++ 12 mishandles the captures of a lambda
// made inside one.
FrameTimeouts watched_timeouts(const boost::asio::any_io_executor& executor,
                               const net::Connection& connection, FrameTimeouts timeouts);

// What ends a session by closing its connection (every step it waits on then fails), for a new
// session of the same peer to take its place. Built outside the coroutines (see above).
std::function<void()> session_end(const net::Connection& connection);

}  // namespace varmello::sync::session_internal
