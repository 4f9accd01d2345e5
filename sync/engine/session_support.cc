/*
 * Settles which form of manifest a session sends and takes, and supplies the conversions, the side
 * task and the closing hooks used around it. manifest_to_send and whole_manifest_from both act on
 * a `changes` flag, the question uses_manifest_changes answers, and consult the node's manifest
 * memory by it. SideStep keeps its state in a block shared with its completion handler, so the
 * step may end after the SideStep is gone. The time-out and replacement hooks each close the
 * connection through a handle of their own.
 */
#include "sync/engine/session_internal.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <span>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async.h"
#include "base/with_timeout.h"
#include "crypto/random.h"
#include "net/endpoint.h"
#include "net/node_id.h"
#include "sync/config/ignore.h"
#include "sync/config/sync_key.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/frame_watchdog.h"
#include "sync/engine/manifest_exchange.h"
#include "sync/engine/manifest_memory.h"
#include "sync/engine/peer_snapshot.h"
#include "sync/engine/pull_phase.h"
#include "sync/engine/serve_phase.h"

namespace varmello::sync::session_internal {

const std::vector<std::string> kCapabilities = {"resume-v1",
                                                "dirs-v1",
                                                "scopes-v1",
                                                std::string(kManifestPartsCapability),
                                                std::string(kHolesCapability),
                                                std::string(kManifestChangesCapability)};

std::vector<std::string> offered_capabilities(const SessionOptions& options) {
  std::vector<std::string> offered = kCapabilities;
  // Erases from a copy, so kCapabilities stays whole for other sessions: with the option off, five
  // of the six names are offered.
  if (!options.manifest_changes) std::erase(offered, std::string(kManifestChangesCapability));
  return offered;
}

bool uses_manifest_changes(const std::vector<std::string>& peer_capabilities,
                           const SessionOptions& options) {
  // The peer's list alone is not enough: it may announce the capability while this side has left
  // it out of its own offer.
  return options.manifest_changes && has_capability(peer_capabilities, kManifestChangesCapability);
}

std::string held_manifest_to_name(NodeCtx& node, const std::string& peer,
                                  const SessionOptions& options) {
  return options.manifest_changes ? node.manifest_memory().held_id(peer) : std::string();
}

control::Manifest manifest_to_send(NodeCtx& node, const std::string& peer, control::Manifest mine,
                                   bool changes, const std::string& peer_holds) {
  if (!changes) {
    // Dropped so that a later session does not build changes on a manifest older than the whole
    // one sent here.
    node.manifest_memory().forget(peer);
    return mine;
  }
  return node.manifest_memory().to_send(peer, std::move(mine), peer_holds);
}

base::Result<control::Manifest> whole_manifest_from(NodeCtx& node, const std::string& peer,
                                                    control::Manifest received, bool changes) {
  if (changes) return node.manifest_memory().received_from(peer, std::move(received));
  // A peer that did not announce manifests of changes sends whole ones.
  if (!received.changes_since.empty()) {
    // Taken as whole, a list of changes would make every unchanged file look missing from the
    // peer.
    return std::unexpected(
        base::Error::invalid("Peer manifest changes follow a manifest this machine does not hold"));
  }
  // Cleared whatever the peer put there, so callers get a plain whole manifest.
  received.manifest_id.clear();
  received.removed_entries.clear();
  received.removed_dirs.clear();
  return received;
}

bool has_capability(const std::vector<std::string>& capabilities, std::string_view name) {
  return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

// The view borrows the span's bytes, which must outlive it.
crypto::ByteView bytes_of(std::span<const std::uint8_t> span) { return {span.data(), span.size()}; }

bool has_resume(const std::vector<std::string>& capabilities) {
  return std::find(capabilities.begin(), capabilities.end(), kResumeCapability) !=
         capabilities.end();
}

Nonce fresh_nonce() {
  Nonce nonce{};
  crypto::random_bytes(nonce);
  return nonce;
}

AuthMac as_mac(const HelloMac& mac) {
  AuthMac out{};
  std::copy(mac.begin(), mac.end(), out.begin());
  return out;
}

base::Error error_with(std::string text) { return base::Error::io(std::move(text)); }

struct SideStep::Shared {
  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};
  base::Notify notify;
};

SideStep::SideStep() : shared_(std::make_shared<Shared>()) {}

void SideStep::start(const boost::asio::any_io_executor& executor,
                     boost::asio::awaitable<void> step) {
  // Set before the spawn, so a wait() that follows cannot miss the step. Neither flag is ever
  // reset: one SideStep serves one step.
  shared_->started = true;
  // The handler drops the step's exception, so a failed step counts as ended and wait() does not
  // rethrow it.
  boost::asio::co_spawn(executor, std::move(step), [shared = shared_](std::exception_ptr) {
    shared->ended = true;
    shared->notify.notify_all();
  });
}

boost::asio::awaitable<void> SideStep::wait() {
  if (!shared_->started) co_return;
  while (true) {
    // The epoch is read before the flag: a step that ends between the check and the wait has moved
    // the epoch on, and the wait returns instead of sleeping through it.
    std::uint64_t seen = shared_->notify.epoch();
    if (shared_->ended) co_return;
    co_await shared_->notify.wait(seen);
  }
}

FrameTimeouts watched_timeouts(const boost::asio::any_io_executor& executor,
                               const net::Connection& connection, FrameTimeouts timeouts) {
  auto expire = [handle = connection]() mutable { handle.close(0, "frame time-out"); };
  // `timeouts` is the function's own copy, so only the returned value carries the watchdog.
  timeouts.watchdog = FrameWatchdog::start(executor, timeouts.per_frame, std::move(expire));
  return timeouts;
}

std::function<void()> session_end(const net::Connection& connection) {
  return [handle = connection]() mutable { handle.close(0, "replaced by a new session"); };
}

}  // namespace varmello::sync::session_internal
