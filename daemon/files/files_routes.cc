#include "daemon/files/files_routes.h"

#include "daemon/core/route_table.h"
#include "daemon/files/files_handlers.h"

namespace varmello::daemon {

void mount_files_routes(RouteTable& table) {
  table.get("vfs_list", "/api/vfs/list", vfs_list_handler)
      .get("vfs_dir_sig", "/api/vfs/dir-sig", vfs_dir_sig_handler)
      .get("vfs_preview", "/api/vfs/preview", vfs_preview_handler)
      .get("vfs_raw", "/api/vfs/raw", vfs_raw_handler)
      .post("vfs_write", "/api/vfs/write", vfs_write_handler)
      .post("vfs_mkdir", "/api/vfs/mkdir", vfs_mkdir_handler)
      .post("vfs_rename", "/api/vfs/rename", vfs_rename_handler)
      .post("vfs_delete", "/api/vfs/delete", vfs_delete_handler)
      .post("vfs_reveal", "/api/vfs/reveal", vfs_reveal_handler);
}

}  // namespace varmello::daemon
