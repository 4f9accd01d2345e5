/*
 * Switches on what calls need in a web view's settings and decides the view's permission requests.
 * `answer_permissions` connects the signal handler, which sorts a request with `kind_of` and lets
 * `allows_permission` choose between allow and deny.
 */
#include "shell/desktop/call_media.h"

#include <webkit2/webkit2.h>

#include "shell/desktop/desktop_app.h"
#include "shell/media_permission.h"

namespace varmello::shell {

namespace {

PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Display capture is tested first, so that a screen request is not classed as camera or
    // microphone.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return PermissionKind::display_capture;
    }
    if (webkit_user_media_permission_is_for_audio_device(media) ||
        webkit_user_media_permission_is_for_video_device(media)) {
      return PermissionKind::camera_or_microphone;
    }
    return PermissionKind::other;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::media_device_list;
  return PermissionKind::other;
}

// Every request is answered here (never left to WebKit's default); `data` is non-null for app
// windows.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  // The address is null until the view has one; it is then passed on as empty text.
  const char* uri = webkit_web_view_get_uri(view);
  if (allows_permission(kind_of(request), data != nullptr, uri ? uri : "", kPageOrigin)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE ends the signal's handling, so the request must have been answered by now.
  return TRUE;
}

}  // namespace

void enable_call_media(WebKitWebView* view, bool mock_capture) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  if (mock_capture) g_object_set(settings, "enable-mock-capture-devices", TRUE, nullptr);
}

// The flag travels in the user-data pointer itself, so nothing has to be allocated or freed.
void answer_permissions(WebKitWebView* view, bool app_window) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request),
                   app_window ? GINT_TO_POINTER(1) : nullptr);
}

// A null view is accepted and reports false for both.
nlohmann::ordered_json call_support(WebKitWebView* view) {
  WebKitSettings* settings = view ? webkit_web_view_get_settings(view) : nullptr;
  return {
      {"webrtc", settings != nullptr && webkit_settings_get_enable_webrtc(settings)},
      {"mediaStream", settings != nullptr && webkit_settings_get_enable_media_stream(settings)}};
}

}  // namespace varmello::shell
