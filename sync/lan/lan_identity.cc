#include "sync/lan/lan_identity.h"

#include <algorithm>

#include "sync/lan/identity_tags.h"

namespace varmello::sync {

std::vector<std::string> live_share_hints(const LanIdentity& identity, std::uint64_t now_ms) {
  std::vector<std::string> hints;
  for (const auto& grant : identity.share_grants) {
    if (grant.expires_at_ms <= now_ms || grant.status == "denied") continue;
    hints.push_back(share_code_discovery_hint(identity.node_id, grant.key));
  }
  return hints;
}

std::vector<std::string> all_share_hints(const LanIdentity& identity) {
  std::vector<std::string> hints;
  for (const auto& grant : identity.share_grants) {
    hints.push_back(share_code_discovery_hint(identity.node_id, grant.key));
  }
  std::sort(hints.begin(), hints.end());
  return hints;
}

}  // namespace varmello::sync
