#pragma once
// What this machine announces about itself, as the peer node hands it to the beacon sender and
// the marker file writer: a copy taken under the node's identity lock, so that the LAN code
// never touches the node's own state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::sync {

// One share grant as the announcements need it.
struct ShareGrantView {
  std::string key;  // the code's digits without separators (the grant table's key)
  std::uint64_t expires_at_ms = 0;
  std::string status;  // "waiting", "active" or "denied"
};

struct LanIdentity {
  std::string node_id;  // 64 lower-case hexadecimal characters
  std::string device_name;
  std::string os;
  std::uint32_t display_count = 0;
  // The secrets that key the tags; never sent. Empty while not known.
  std::string account_secret;
  std::string sync_key_hash;
  std::string user_name;
  bool verified = false;
  std::vector<ShareGrantView> share_grants;
};

// The node's identity copier; none while the node has no identity to announce.
using LanIdentitySource = std::function<std::optional<LanIdentity>()>;

// The hints a beacon carries: one per grant whose expiry lies after `now_ms` and whose status
// is not "denied", in the grants' order.
std::vector<std::string> live_share_hints(const LanIdentity& identity, std::uint64_t now_ms);

// The hints a marker file carries: one per grant whatever its status and expiry, sorted.
std::vector<std::string> all_share_hints(const LanIdentity& identity);

}  // namespace varmello::sync
