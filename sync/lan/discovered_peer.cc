#include "sync/lan/discovered_peer.h"

#include <ostream>

#include "crypto/bytes.h"
#include "crypto/hmac.h"
#include "sync/lan/identity_tags.h"

namespace varmello::sync {

namespace {

// Exact byte equality of a non-empty local secret, in a time that does not depend on where the
// texts first differ.
bool same_secret(std::string_view announced, std::string_view local) {
  if (local.empty() || announced.size() != local.size()) return false;
  return crypto::constant_time_equal(crypto::byte_view(announced), crypto::byte_view(local));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const DiscoveredRemotePeer& peer) {
  return out << base::json::to_json(peer);
}

std::string discovery_short_id(std::string_view node_id) {
  return std::string(node_id.substr(0, 12));
}

std::optional<DiscoveredRemotePeer> parse_discovered_peer(std::string_view text) {
  auto peer = base::json::read_json<DiscoveredRemotePeer>(text);
  if (!peer) return std::nullopt;
  return std::move(*peer);
}

bool peer_matches_identity(const DiscoveredRemotePeer& peer, std::string_view local_account_secret,
                           std::string_view local_sync_key_hash) {
  if (tag_matches(TagKind::account, peer.account_tag, local_account_secret, peer.node_id,
                  peer.last_seen_ms) ||
      tag_matches(TagKind::sync_key, peer.sync_key_tag, local_sync_key_hash, peer.node_id,
                  peer.last_seen_ms)) {
    return true;
  }
  // The hashes a peer announces are compared in constant time: the local ones are secrets.
  return same_secret(peer.account_hash, local_account_secret) ||
         same_secret(peer.sync_key_hash, local_sync_key_hash);
}

}  // namespace varmello::sync
