#pragma once
// The handlers of the drive, catalog, volume, device and cloud-inventory routes, one group per
// source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// Scans and their progress (drive_scan_routes.cc).
http::HandlerResult drives_scan_handler(AppState& state, http::Request& request);
http::HandlerResult drives_scans_list_handler(AppState& state, http::Request& request);

// List, detail and the 3-2-1 report (drive_list_routes.cc).
http::HandlerResult drives_list_handler(AppState& state, http::Request& request);
http::HandlerResult drive_detail_handler(AppState& state, http::Request& request);
http::HandlerResult drives_safety_321_handler(AppState& state, http::Request& request);

// Sharing, metadata and file rules (drive_edit_routes.cc), and the file listing
// (drive_files_route.cc).
http::HandlerResult drive_update_sharing_handler(AppState& state, http::Request& request);
http::HandlerResult drive_update_metadata_handler(AppState& state, http::Request& request);
http::HandlerResult drive_set_file_rule_handler(AppState& state, http::Request& request);
http::HandlerResult drive_files_handler(AppState& state, http::Request& request);

// The file catalog (catalog_routes.cc).
http::HandlerResult catalog_volumes_handler(AppState& state, http::Request& request);
http::HandlerResult catalog_scan_handler(AppState& state, http::Request& request);
http::HandlerResult catalog_search_handler(AppState& state, http::Request& request);

// Browsable places (volumes_route.cc) and the device directory (device_routes.cc).
http::HandlerResult volumes_handler(AppState& state, http::Request& request);
http::HandlerResult devices_list_handler(AppState& state, http::Request& request);
http::HandlerResult devices_save_handler(AppState& state, http::Request& request);

// The local cloud inventory bundle (cloud_inventory_routes.cc).
http::HandlerResult cloud_inventory_status_handler(AppState& state, http::Request& request);
http::HandlerResult cloud_inventory_export_handler(AppState& state, http::Request& request);

// The drive's zero-knowledge cloud backup, its listing and restore (drive_cloud_backup.cc,
// drive_cloud_files.cc, drive_cloud_restore.cc).
http::HandlerResult drive_cloud_sync_handler(AppState& state, http::Request& request);
http::HandlerResult drive_cloud_files_handler(AppState& state, http::Request& request);
http::HandlerResult drive_cloud_restore_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
