/*
 * Binds each file route's name, method and path to its handler. The table passed in is the only
 * thing changed: the calls to get and post are chained on it, so one statement mounts the whole
 * group.
 */
#include "daemon/files/files_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/files/files_handlers.h"

namespace varmello::daemon {

// A new file route needs its handler declared in files_handlers.h and an entry in this chain. The
// route names follow the handlers: `vfs_list` goes to `vfs_list_handler`.
VARMELLO_START_UP_CODE void mount_files_routes(RouteTable& table) {
  // The method belongs to the binding: rename preview and the compares are mounted with post
  // although they are named after looking, not changing. `{id}` in the undo path stands for a
  // segment that differs per request.
  table.get("vfs_list", "/api/vfs/list", vfs_list_handler)
      .get("vfs_dir_sig", "/api/vfs/dir-sig", vfs_dir_sig_handler)
      .get("vfs_preview", "/api/vfs/preview", vfs_preview_handler)
      .get("vfs_raw", "/api/vfs/raw", vfs_raw_handler)
      .post("vfs_write", "/api/vfs/write", vfs_write_handler)
      .post("vfs_mkdir", "/api/vfs/mkdir", vfs_mkdir_handler)
      .post("vfs_rename", "/api/vfs/rename", vfs_rename_handler)
      .post("vfs_delete", "/api/vfs/delete", vfs_delete_handler)
      .post("vfs_reveal", "/api/vfs/reveal", vfs_reveal_handler)
      .get("ops_inspect", "/api/ops/inspect", ops_inspect_handler)
      .post("ops_rename_preview", "/api/ops/rename/preview", ops_rename_preview_handler)
      .post("ops_rename_apply", "/api/ops/rename/apply", ops_rename_apply_handler)
      .get("ops_rename_snapshots", "/api/ops/rename/snapshots", ops_rename_snapshots_handler)
      .post("ops_rename_undo", "/api/ops/rename/undo/{id}", ops_rename_undo_handler)
      .post("ops_compare_dirs", "/api/ops/compare/dirs", ops_compare_dirs_handler)
      .post("ops_compare_files", "/api/ops/compare/files", ops_compare_files_handler)
      .post("ops_compare_duplicates", "/api/ops/compare/duplicates", ops_compare_duplicates_handler)
      .post("ops_sync_execute", "/api/ops/sync/execute", ops_sync_execute_handler)
      .get("git_status", "/api/git/status", git_status_handler)
      .get("git_diff", "/api/git/diff", git_diff_handler)
      .post("git_init", "/api/git/init", git_init_handler)
      .post("git_commit", "/api/git/commit", git_commit_handler)
      .post("archive_pack", "/api/archive/pack", archive_pack_handler)
      .post("archive_unpack", "/api/archive/unpack", archive_unpack_handler);
}

}  // namespace varmello::daemon
