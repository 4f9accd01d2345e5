#include "daemon/drives/drives_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/drives/drives_handlers.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_drives_routes(RouteTable& table) {
  table.post("drives_scan", "/api/drives/scan", drives_scan_handler)
      .get("drives_scans_list", "/api/drives/scans", drives_scans_list_handler)
      .get("drives_safety_321", "/api/drives/safety-321", drives_safety_321_handler)
      .get("drives_list", "/api/drives", drives_list_handler)
      .get("drive_detail", "/api/drives/{id}", drive_detail_handler)
      .put("drive_update_sharing", "/api/drives/{id}/sharing", drive_update_sharing_handler)
      .put("drive_update_metadata", "/api/drives/{id}/metadata", drive_update_metadata_handler)
      .put("drive_set_file_rule", "/api/drives/{id}/file-rule", drive_set_file_rule_handler)
      .get("drive_files", "/api/drives/{id}/files", drive_files_handler)
      .get("catalog_volumes", "/api/catalog/volumes", catalog_volumes_handler)
      .post("catalog_scan", "/api/catalog/scan", catalog_scan_handler)
      .get("catalog_search", "/api/catalog/search", catalog_search_handler)
      .get("volumes", "/api/volumes", volumes_handler)
      .get("devices_list", "/api/devices", devices_list_handler)
      .returns<std::vector<vault::DeviceDirectoryDto>>()
      .post("devices_save", "/api/devices", devices_save_handler)
      .get("cloud_inventory_status", "/api/cloud/inventory/status", cloud_inventory_status_handler)
      .post("cloud_inventory_export", "/api/cloud/inventory/export", cloud_inventory_export_handler)
      .post("drive_cloud_sync", "/api/drives/{id}/cloud-sync", drive_cloud_sync_handler)
      .get("drive_cloud_files", "/api/drives/{id}/cloud-files", drive_cloud_files_handler)
      .post("drive_cloud_restore", "/api/drives/{id}/cloud-restore", drive_cloud_restore_handler);
}

}  // namespace varmello::daemon
