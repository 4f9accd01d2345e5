#include "daemon/account/account_routes.h"

#include "base/start_up_code.h"
#include "daemon/account/account_handlers.h"
#include "daemon/core/route_table.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_account_routes(RouteTable& table) {
  table
      .get("auth_quendrial_browsers", "/api/auth/quendrial/browsers",
           auth_quendrial_browsers_handler)
      .post("auth_quendrial_open_browser", "/api/auth/quendrial/open-browser",
            auth_quendrial_open_browser_handler)
      .post("auth_quendrial_login", "/api/auth/quendrial/login", auth_quendrial_login_handler)
      .post("auth_quendrial_login_cancel", "/api/auth/quendrial/login/cancel",
            auth_quendrial_login_cancel_handler)
      .post("auth_quendrial_complete_callback", "/api/auth/quendrial/complete-callback",
            auth_quendrial_complete_callback_handler)
      .get("auth_quendrial_status", "/api/auth/quendrial/status", auth_quendrial_status_handler)
      .put("auth_quendrial_config", "/api/auth/quendrial/config", auth_quendrial_config_handler)
      .post("auth_quendrial_refresh", "/api/auth/quendrial/refresh", auth_quendrial_refresh_handler)
      .post("auth_quendrial_userinfo", "/api/auth/quendrial/userinfo",
            auth_quendrial_userinfo_handler)
      .post("auth_quendrial_logout", "/api/auth/quendrial/logout", auth_quendrial_logout_handler)
      .get("vurad_quota", "/api/vurad/quota", vurad_quota_handler)
      .get("talk_ice_servers", "/api/talk/ice-servers", talk_ice_servers_handler)
      .get("vurad_remote_commands", "/api/vurad/remote-commands", vurad_remote_commands_handler)
      .post("vurad_remote_commands_poll", "/api/vurad/remote-commands/poll",
            vurad_remote_commands_poll_handler);
}

}  // namespace varmello::daemon
