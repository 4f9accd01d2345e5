#include "sync/engine/peer_snapshot.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/syscall.h"
#include "net/endpoint.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/state_file_internal.h"

namespace varmello::sync {
namespace {

bool is_local_address(const net::SocketAddress& address) {
  auto bytes = address.address_bytes();
  if (address.is_ipv4()) {
    return bytes[0] == 10 || bytes[0] == 127 || (bytes[0] == 169 && bytes[1] == 254) ||
           (bytes[0] == 172 && (bytes[1] & 0xF0) == 16) || (bytes[0] == 192 && bytes[1] == 168);
  }
  bool loopback =
      std::all_of(bytes.begin(), bytes.end() - 1, [](auto b) { return b == 0; }) && bytes[15] == 1;
  return loopback || (bytes[0] & 0xFE) == 0xFC || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80);
}

}  // namespace

base::Result<void> save_peer_snapshots(const std::filesystem::path& path,
                                       const PeerSnapshotMap& map) {
  return internal::write_engine_state_file(path, base::json::to_json_pretty(map));
}

base::Result<PeerSnapshotMap> load_peer_snapshots(const std::filesystem::path& path) {
  auto text = TRY(base::read_file(path));
  return base::json::from_json<PeerSnapshotMap>(text);
}

ConnectionPath classify_paths(const std::vector<net::PathInfo>& paths,
                              std::optional<std::uint64_t> selected_path_id) {
  if (paths.empty()) return {"relay", std::nullopt, std::nullopt};
  auto chosen = paths.end();
  if (selected_path_id) {
    chosen = std::find_if(paths.begin(), paths.end(),
                          [&](const net::PathInfo& path) { return path.id == *selected_path_id; });
  }
  if (chosen == paths.end()) {
    chosen = std::find_if(paths.begin(), paths.end(), [](const net::PathInfo& path) {
      return path.kind == net::PathKind::ip && path.ip_address;
    });
  }
  if (chosen == paths.end()) chosen = paths.begin();

  auto nanoseconds = chosen->rtt.count() < 0 ? 0 : static_cast<std::uint64_t>(chosen->rtt.count());
  std::uint64_t rtt = nanoseconds / 1'000'000;
  switch (chosen->kind) {
    case net::PathKind::relay:
      return {"relay", chosen->relay_url, rtt};
    case net::PathKind::ip:
      if (chosen->ip_address) {
        return {is_local_address(*chosen->ip_address) ? "lan" : "direct",
                chosen->ip_address->to_string(), rtt};
      }
      [[fallthrough]];
    case net::PathKind::other:
      break;
  }
  return {"relay", std::nullopt, rtt};
}

ConnectionPath classify_connection_path(const net::Connection& connection) {
  return classify_paths(connection.paths(), connection.selected_path_id());
}

std::uint64_t disk_modified_ms(const std::filesystem::path& path, std::uint64_t fallback) {
  auto status = base::sys::stat(path);
  if (!status || status->st_mtim.tv_sec < 0) return fallback;
  return modified_ms_of(*status);
}

}  // namespace varmello::sync
