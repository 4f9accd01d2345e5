#pragma once
// What the desktop's notification server does with a notification's body text.

#include <string>

namespace varmello::shell {

// Whether the notification server reads the body as markup: it lists "body-markup" among its
// capabilities (org.freedesktop.Notifications.GetCapabilities). Asked on the bus at
// `bus_address`, or on the session bus when it is empty; false when there is no bus or server,
// or it does not answer within 2 s.
bool notification_body_is_markup(const std::string& bus_address = {});

}  // namespace varmello::shell
