/*
 * Binds the URLs of channels and channel messages to their handlers in one chain of calls on the
 * route table, each giving a route name, a path and a handler. Messages are listed and created
 * under their channel's id, but edited and deleted by their own.
 */
#include "daemon/connect/connect_routes.h"

#include "base/start_up_code.h"
#include "daemon/connect/connect_handlers.h"
#include "daemon/core/route_table.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_connect_routes(RouteTable& table) {
  // One path can serve several methods: listing and creating channels share theirs and differ in
  // the verb, so each has its own route name.
  table.get("connect_channels_list", "/api/connect/channels", connect_channels_list_handler)
      .post("connect_channels_create", "/api/connect/channels", connect_channels_create_handler)
      .put("connect_channels_update", "/api/connect/channels/{id}", connect_channels_update_handler)
      .del("connect_channels_delete", "/api/connect/channels/{id}", connect_channels_delete_handler)
      .get("connect_messages_list", "/api/connect/channels/{id}/messages",
           connect_messages_list_handler)
      .post("connect_messages_create", "/api/connect/channels/{id}/messages",
            connect_messages_create_handler)
      .put("connect_messages_update", "/api/connect/messages/{id}", connect_messages_update_handler)
      .del("connect_messages_delete", "/api/connect/messages/{id}", connect_messages_delete_handler)
      .post("connect_channel_sync", "/api/connect/channels/{id}/sync", connect_channel_sync_handler)
      .post("connect_channel_test", "/api/connect/channels/{id}/test", connect_channel_test_handler)
      .post("connect_telegram_probe", "/api/connect/telegram/probe",
            connect_telegram_probe_handler);
}

}  // namespace varmello::daemon
