/*
 * Asks the desktop's notification service over D-Bus for its capability list and searches that
 * list for one entry.
 */
#include "shell/notification_server.h"

#include <gio/gio.h>

#include <string_view>

namespace varmello::shell {

bool notification_body_is_markup(const std::string& bus_address) {
  GDBusConnection* bus = nullptr;
  if (bus_address.empty()) {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  } else {
    // A connection opened by address gets no set-up by itself: the flags make it authenticate as a
    // client and register with the bus, which a call to a named service needs.
    bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  if (bus == nullptr) return false;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  bool markup = false;
  if (answer != nullptr) {
    GVariantIter* capabilities = nullptr;
    g_variant_get(answer, "(as)", &capabilities);
    const gchar* capability = nullptr;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
      if (std::string_view(capability) == "body-markup") markup = true;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(answer);
  }
  // `g_bus_get_sync` hands out a connection shared across the process, so only the one opened here
  // by address is closed; the reference is dropped in both cases.
  if (!bus_address.empty()) g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return markup;
}

}  // namespace varmello::shell
