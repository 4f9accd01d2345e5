#pragma once
// Sending and receiving a session's manifest. A manifest is one control message, bounded by the
// 16 MiB control-frame limit, which a folder of a few hundred thousand files exceeds. Peers that
// both announce "manifest-parts-v1" send it in parts instead: several Manifest messages (the
// folder rules in the first), each well under the limit, closed by PhaseDone. With a peer that
// lacks the capability the single message is kept.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
#include "sync/engine/control_msg.h"
#include "sync/engine/frames.h"

namespace varmello::sync {

inline constexpr std::string_view kManifestPartsCapability = "manifest-parts-v1";
// The encoded size one part aims to stay under.
inline constexpr std::size_t kManifestPartBytes = 4 * 1024 * 1024;
// The most a peer's manifest in parts may take, all parts together (32 single-message
// manifests, some two and a half million files): the parts are held until the last, and a peer
// that went on sending them would otherwise fill this machine's memory.
inline constexpr std::size_t kMaxManifestBytes = 512u * 1024 * 1024;

enum class ManifestForm { single, parts };

// Both sides announced the capability.
ManifestForm manifest_form(const std::vector<std::string>& peer_capabilities);

// The manifest cut into parts of about `part_bytes` encoded bytes each (at least one part).
std::vector<control::Manifest> split_manifest(const control::Manifest& manifest,
                                              std::size_t part_bytes = kManifestPartBytes);
// The same, taking the manifest's records over instead of copying them.
std::vector<control::Manifest> split_manifest(control::Manifest&& manifest,
                                              std::size_t part_bytes = kManifestPartBytes);

boost::asio::awaitable<base::Result<void>> send_manifest(
    net::SendStream& send, const control::Manifest& manifest, ManifestForm form,
    FrameTimeouts timeouts, std::size_t part_bytes = kManifestPartBytes);
// The same, consuming the manifest: a large folder's records are not copied into the messages.
boost::asio::awaitable<base::Result<void>> send_manifest(
    net::SendStream& send, control::Manifest&& manifest, ManifestForm form, FrameTimeouts timeouts,
    std::size_t part_bytes = kManifestPartBytes);

// The peer's whole manifest; anything but a Manifest (and, in parts, the closing PhaseDone) is
// "Expected Manifest, got {}". Parts beyond `max_bytes` in all are "Peer manifest exceeds {}
// bytes".
boost::asio::awaitable<base::Result<control::Manifest>> recv_manifest(
    net::RecvStream& recv, ManifestForm form, FrameTimeouts timeouts,
    std::size_t max_bytes = kMaxManifestBytes);

}  // namespace varmello::sync
