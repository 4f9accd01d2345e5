#pragma once
// One machine of the mesh as machines tell each other when they gossip: a machine another one
// can dial directly, with its label, direct socket addresses, hub flag and last sighting.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::sync {

struct MeshPeerRecord {
  std::string node_id;
  std::string label;
  std::vector<std::string> addrs;  // "10.0.0.5:4000", "[fe80::1]:4000"
  bool is_hub = false;
  std::uint64_t last_seen_ms = 0;

  friend bool operator==(const MeshPeerRecord&, const MeshPeerRecord&) = default;
};
VARMELLO_RECORD(MeshPeerRecord, JREQ(node_id), JDEF(label), JDEF(addrs), JDEF(is_hub),
                JDEF(last_seen_ms));

std::ostream& operator<<(std::ostream& out, const MeshPeerRecord& record);

}  // namespace varmello::sync
