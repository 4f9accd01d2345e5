#include "sync/config/static_peers.h"

#include "base/file_io.h"
#include "sync/config/state_file_internal.h"

namespace varmello::sync {

std::vector<StaticVpnPeer> load_static_vpn_peers(const std::filesystem::path& folder) {
  auto text = base::read_file(folder / kStaticPeersFileName);
  if (!text) return {};
  auto peers = base::json::read_json<std::vector<StaticVpnPeer>>(*text);
  if (!peers) return {};
  return std::move(*peers);
}

base::Result<void> save_static_vpn_peers(const std::filesystem::path& folder,
                                         const std::vector<StaticVpnPeer>& peers) {
  TRY(internal::make_directories(folder));
  return internal::write_json_state_file(folder / kStaticPeersFileName,
                                         base::json::to_json_pretty(peers),
                                         internal::decodes_as<std::vector<StaticVpnPeer>>);
}

}  // namespace varmello::sync
