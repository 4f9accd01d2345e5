#pragma once
// What the two sides of a sync session share (session.cc dials, session_incoming.cc accepts):
// the capabilities offered, the hello's nonce and proof, the watched frame time-outs and the
// hook that ends a replaced session.

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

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

// A step of a session that runs beside the rest of it: the peer marked online at the handshake,
// whose save of the snapshots file (every peer's whole file list) took longer than a small
// change's whole exchange. The session waits for it before it ends, whatever its outcome, so
// that the snapshot of its end (or the offline marking of a failure) always comes after it.
class SideStep {
 public:
  SideStep();
  void start(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> step);
  // Returns once the step started has ended (at once when none was started).
  boost::asio::awaitable<void> wait();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The session's frame time-outs, enforced by one watchdog that ends `connection` when a frame
// operation is late. Built outside the coroutines: g++ 12 mishandles the captures of a lambda
// made inside one.
FrameTimeouts watched_timeouts(const boost::asio::any_io_executor& executor,
                               const net::Connection& connection, FrameTimeouts timeouts);

// What ends a session by closing its connection (every step it waits on then fails), for a new
// session of the same peer to take its place. Built outside the coroutines (see above).
std::function<void()> session_end(const net::Connection& connection);

}  // namespace varmello::sync::session_internal
