/*
 * Declares the functions that answer the file routes, so that the route table can be filled
 * without knowing the sources that define them. They all take the shared application state and the
 * request by reference and return a handler result, the one shape that mount_files_routes passes
 * to the table.
 */
#pragma once
// The handlers of the file routes, one group per source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

// A forward declaration is enough, as the handlers take the state by reference; a source that
// reads its members needs the full type.
struct AppState;

// Listing and folder signature (listing_routes.cc).
http::HandlerResult vfs_list_handler(AppState& state, http::Request& request);
http::HandlerResult vfs_dir_sig_handler(AppState& state, http::Request& request);

// Preview and raw reads (reading_routes.cc).
http::HandlerResult vfs_preview_handler(AppState& state, http::Request& request);
// Answers 200 with the whole file, 206 for a range and 416 for a range that cannot be served.
http::HandlerResult vfs_raw_handler(AppState& state, http::Request& request);

// Editing (editing_routes.cc).
http::HandlerResult vfs_write_handler(AppState& state, http::Request& request);
http::HandlerResult vfs_mkdir_handler(AppState& state, http::Request& request);
// Blanks around the new name are dropped, and a name already taken is refused.
http::HandlerResult vfs_rename_handler(AppState& state, http::Request& request);
// The answer counts what was deleted; a missing path adds nothing to the count.
http::HandlerResult vfs_delete_handler(AppState& state, http::Request& request);
http::HandlerResult vfs_reveal_handler(AppState& state, http::Request& request);

// Inspection, bulk rename, compares (ops_routes.cc).
http::HandlerResult ops_inspect_handler(AppState& state, http::Request& request);
http::HandlerResult ops_rename_preview_handler(AppState& state, http::Request& request);
http::HandlerResult ops_rename_apply_handler(AppState& state, http::Request& request);
http::HandlerResult ops_rename_snapshots_handler(AppState& state, http::Request& request);
// The route carries an `{id}` segment in its path.
http::HandlerResult ops_rename_undo_handler(AppState& state, http::Request& request);
http::HandlerResult ops_compare_dirs_handler(AppState& state, http::Request& request);
http::HandlerResult ops_compare_files_handler(AppState& state, http::Request& request);
http::HandlerResult ops_compare_duplicates_handler(AppState& state, http::Request& request);

// Folder sync execution (sync_execute_route.cc).
http::HandlerResult ops_sync_execute_handler(AppState& state, http::Request& request);

// Git (git_routes.cc).
http::HandlerResult git_status_handler(AppState& state, http::Request& request);
http::HandlerResult git_diff_handler(AppState& state, http::Request& request);
http::HandlerResult git_init_handler(AppState& state, http::Request& request);
http::HandlerResult git_commit_handler(AppState& state, http::Request& request);

// Zip pack and unpack (archive_routes.cc).
http::HandlerResult archive_pack_handler(AppState& state, http::Request& request);
http::HandlerResult archive_unpack_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
