#pragma once
// Calls in an app window: WebRTC and media capture switched on in the view's settings, and the
// view's permission requests answered by `allows_permission` (camera and microphone only for
// the embedded interface).

#include <nlohmann/json.hpp>

typedef struct _WebKitWebView WebKitWebView;

namespace varmello::shell {

// Turns WebRTC and media capture on in an app window's view. With `mock_capture`
// (the program driven by WebKitWebDriver) the camera and microphone are WebKit's test sources,
// so that tests on a machine without devices still capture.
void enable_call_media(WebKitWebView* view, bool mock_capture);

// Answers every permission request of the view: granted only as `allows_permission` says (for
// an app window on the embedded interface), refused otherwise.
void answer_permissions(WebKitWebView* view, bool app_window);

// What the view's settings allow for calls: {"webrtc": bool, "mediaStream": bool}. A WebKitGTK
// built without WebRTC keeps the setting but gives the page no RTCPeerConnection, so the page
// checks that too.
nlohmann::ordered_json call_support(WebKitWebView* view);

}  // namespace varmello::shell
