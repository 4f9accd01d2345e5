#include "daemon/profiles/profiles_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/http/request.h"
#include "daemon/profiles/profile_handlers.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_profiles_routes(RouteTable& table) {
  using namespace profiles;
  table.get("profile_get", "/api/profile/config", profile_get_handler)
      .put("profile_put", "/api/profile/config", profile_put_handler)
      .get("profiles_list", "/api/profiles", profiles_list_handler)
      .post("profiles_switch", "/api/profiles/switch", profiles_switch_handler)
      .post("profiles_remove", "/api/profiles/remove", profiles_remove_handler)
      .post("profile_export", "/api/profile/export", profile_export_handler)
      .post("profile_import", "/api/profile/import", profile_import_handler)
      // The file the export wrote carries the module snapshot whole, the clipboard's pictures
      // and every chat message with it, and the export answer has no limit: the import takes
      // what the service's largest uploads may hold, so that such a file goes back in.
      .body_limit("/api/profile/import", http::kLargeBodyLimit)
      .get("profile_history_list", "/api/profile/history", profile_history_list_handler)
      .post("profile_history_create", "/api/profile/history/snapshot",
            profile_history_create_handler)
      .del("profile_history_delete", "/api/profile/history/{id}", profile_history_delete_handler)
      .post("profile_history_restore", "/api/profile/history/{id}/restore",
            profile_history_restore_handler)
      .get("terms_status", "/api/terms/status", terms_status_handler)
      .post("terms_accept", "/api/terms/accept", terms_accept_handler)
      .post("profile_cloud_push", "/api/profile/cloud/push", profile_cloud_push_handler)
      .post("profile_cloud_pull", "/api/profile/cloud/pull", profile_cloud_pull_handler);
}

}  // namespace varmello::daemon
