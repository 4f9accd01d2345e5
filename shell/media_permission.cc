#include "shell/media_permission.h"

namespace varmello::shell {

bool allows_permission(PermissionKind kind, bool app_window, std::string_view page_uri,
                       std::string_view page_origin) {
  if (kind != PermissionKind::camera_or_microphone && kind != PermissionKind::media_device_list) {
    return false;
  }
  // The origin followed by "/": "quendrial://localhost.example/" or "quendrial://localhost:1/"
  // are other origins.
  return app_window && !page_origin.empty() && page_uri.size() > page_origin.size() &&
         page_uri.starts_with(page_origin) && page_uri[page_origin.size()] == '/';
}

}  // namespace varmello::shell
