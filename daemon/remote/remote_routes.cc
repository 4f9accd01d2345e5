#include "daemon/remote/remote_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/remote/remote_devices.h"
#include "daemon/remote/remote_routes_internal.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_remote_routes(RouteTable& table) {
  table.get("remote_devices", "/api/remote/devices", remote_devices_handler)
      .post("remote_share_code_create", "/api/remote/share-code/create",
            remote_share_code_create_handler)
      .get("remote_share_code_active", "/api/remote/share-code/active",
           remote_share_code_active_handler)
      .post("remote_share_code_join", "/api/remote/share-code/join", remote_share_code_join_handler)
      .post("remote_share_code_approve", "/api/remote/share-code/{code}/approve",
            remote_share_code_approve_handler)
      .post("remote_share_code_end", "/api/remote/share-code/{code}/end",
            remote_share_code_end_handler)
      .get("remote_displays", "/api/remote/displays", remote_displays_handler)
      .get("remote_screen_frame", "/api/remote/screen/frame", remote_screen_frame_handler)
      .get("remote_screen_wall", "/api/remote/screen/wall", remote_screen_wall_handler)
      .post("remote_screen_input", "/api/remote/screen/input", remote_screen_input_handler)
      .post("remote_clipboard_push", "/api/remote/clipboard/push", remote_clipboard_push_handler)
      .post("remote_permissions_request", "/api/remote/permissions/request",
            remote_request_permission_handler);
}

}  // namespace varmello::daemon
