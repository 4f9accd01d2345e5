#pragma once
// Which of a window's permission requests the program grants: camera and microphone (and the
// list of those devices, so that the call's device bar shows their names) only to an app window
// that shows the embedded interface; everything else, such as screen capture, location,
// notifications or requests from outside pages, is refused.

#include <string_view>

namespace varmello::shell {

enum class PermissionKind {
  camera_or_microphone,  // getUserMedia with audio and/or video
  display_capture,       // getDisplayMedia
  media_device_list,     // enumerateDevices with labels
  other,
};

// `app_window` is false for web-page windows; `page_uri` is the address the view shows now and
// `page_origin` the embedded interface's origin ("quendrial://localhost").
bool allows_permission(PermissionKind kind, bool app_window, std::string_view page_uri,
                       std::string_view page_origin);

}  // namespace varmello::shell
