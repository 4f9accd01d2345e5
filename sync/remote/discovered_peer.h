#pragma once
// A machine heard by beacon, read from a marker file, or entered as a static or gossiped mesh
// peer: the records of the node's LAN peer table.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::sync {

struct DiscoveredRemotePeer {
  std::string node_id;
  std::string short_id;
  std::string device_name;
  std::string os;
  std::uint32_t display_count = 1;
  std::string account_hash;
  std::string sync_key_hash;
  std::string account_tag;
  std::string sync_key_tag;
  std::string user_name;
  bool quendrial_verified = false;
  std::vector<std::string> share_code_hashes;
  std::string transport;
  std::uint64_t last_seen_ms = 0;
  friend bool operator==(const DiscoveredRemotePeer&, const DiscoveredRemotePeer&) = default;
};
VARMELLO_RECORD(DiscoveredRemotePeer, JREQ(node_id), JREQ(short_id), JREQ(device_name), JREQ(os),
                JREQ(display_count), JDEF(account_hash), JDEF(sync_key_hash), JDEF(account_tag),
                JDEF(sync_key_tag), JDEF(user_name), JDEF(quendrial_verified),
                JDEF(share_code_hashes), JREQ(transport), JREQ(last_seen_ms));

}  // namespace varmello::sync
