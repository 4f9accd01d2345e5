#pragma once
// The dashboard of the embedded engine, built fresh from its live state on every call, and the
// bridged service's reply turned into the dashboard.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sync/engine/engine_status.h"
#include "sync/service/dashboard_records.h"

namespace varmello::sync {

// The folder keys of the directories up to three levels below `sync_dir`, without ".git",
// ".varmello-partial", ".varmello-trash" and what lies below them; symbolic links are not
// followed. A missing folder gives the empty list.
std::vector<std::string> walk_sync_folders(const std::filesystem::path& sync_dir);

struct DashboardRows {
  std::vector<SyncPeerDto> peers;
  std::vector<SyncFolderDto> folders;
  std::vector<SyncFileDto> files;
};

// The peer, folder and file rows of one copy of the engine's state.
DashboardRows build_dashboard_rows(const SyncState& state, const PeerSnapshotMap& peers,
                                   const FolderPermissions& permissions,
                                   const std::vector<std::string>& walked_folders);

boost::asio::awaitable<SyncDashboardDto> build_embedded_dashboard(
    std::shared_ptr<DashboardHandle> handle);

SyncDashboardDto bridged_dashboard(BridgeDashboardDto reply, std::string bridge_url);

}  // namespace varmello::sync
