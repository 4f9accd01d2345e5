#pragma once
// One machine of the mesh as gossip exchanges it.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::sync {

struct MeshPeerRecord {
  std::string node_id;
  std::string label;
  std::vector<std::string> addrs;
  bool is_hub = false;
  std::uint64_t last_seen_ms = 0;
  friend bool operator==(const MeshPeerRecord&, const MeshPeerRecord&) = default;
};
VARMELLO_RECORD(MeshPeerRecord, JREQ(node_id), JDEF(label), JDEF(addrs), JDEF(is_hub),
                JDEF(last_seen_ms));

}  // namespace varmello::sync
