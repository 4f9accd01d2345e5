/*
 * Runs a table of requests through `allows_permission`: a row is granted when the kind, the window
 * type and the page's address all fit, and refused when one of them does not.
 */
#include "shell/media_permission.h"

#include <gtest/gtest.h>

namespace varmello::shell {
namespace {

// Has no closing slash: the check wants a "/" at index 21, just past these 21 characters.
// "localhost.example" has "." there and "localhost:8080" has ":", while the bare origin ends
// before it, so all three are refused.
constexpr std::string_view kOrigin = "quendrial://localhost";

TEST(MediaPermission, OnlyTheInterfacesOwnWindowsGetCameraAndMicrophone) {
  struct Case {
    PermissionKind kind;
    bool app_window;
    std::string_view uri;
    bool allowed;
  };
  const Case cases[] = {
      {PermissionKind::camera_or_microphone, true, "quendrial://localhost/index.html", true},
      {PermissionKind::media_device_list, true, "quendrial://localhost/index.html?app=x", true},
      // a web-page window, even one that shows the interface's address
      {PermissionKind::camera_or_microphone, false, "quendrial://localhost/index.html", false},
      // outside pages and look-alike origins
      {PermissionKind::camera_or_microphone, true, "https://example.com/", false},
      {PermissionKind::camera_or_microphone, true, "http://127.0.0.1:4100/", false},
      {PermissionKind::camera_or_microphone, true, "quendrial://localhost.example/index.html",
       false},
      {PermissionKind::camera_or_microphone, true, "quendrial://localhost:8080/index.html", false},
      {PermissionKind::camera_or_microphone, true, "quendrial://localhost", false},
      {PermissionKind::camera_or_microphone, true, "", false},
      // what calls do not need is refused even to the interface
      {PermissionKind::display_capture, true, "quendrial://localhost/index.html", false},
      {PermissionKind::other, true, "quendrial://localhost/index.html", false},
  };
  for (const Case& c : cases) {
    // A scoped enum has no stream output of its own, so the kind is printed as its number.
    EXPECT_EQ(allows_permission(c.kind, c.app_window, c.uri, kOrigin), c.allowed)
        << c.uri << " kind " << static_cast<int>(c.kind) << " app " << c.app_window;
  }
}

}  // namespace
}  // namespace varmello::shell
