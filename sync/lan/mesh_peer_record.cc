#include "sync/lan/mesh_peer_record.h"

#include <ostream>

namespace varmello::sync {

std::ostream& operator<<(std::ostream& out, const MeshPeerRecord& record) {
  return out << base::json::to_json(record);
}

}  // namespace varmello::sync
