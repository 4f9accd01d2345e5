// The display list of the local screen host, from the X11 server's RandR monitors.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "sync/screen/local_screen_host.h"
#include "sync/screen/x11_connection_internal.h"
#include "sync/screen/x11_host_internal.h"

namespace varmello::sync {
namespace {

struct Monitor {
  std::uint32_t id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
};

std::vector<Monitor> randr_monitors(Display* display) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  std::vector<Monitor> monitors;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return monitors;
  }
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (info == nullptr) return monitors;
  for (int i = 0; i < count; ++i) {
    if (info[i].width <= 0 || info[i].height <= 0) continue;
    monitors.push_back({static_cast<std::uint32_t>(info[i].name), info[i].x, info[i].y,
                        static_cast<std::uint32_t>(info[i].width),
                        static_cast<std::uint32_t>(info[i].height), info[i].primary != 0});
  }
  XRRFreeMonitors(info);
  return monitors;
}

}  // namespace

base::Result<std::vector<RemoteDisplayInfo>> detail::x11_list_displays(
    const LocalScreenOptions& options) {
  auto connection = detail::X11Connection::open(options.x_display);
  if (!connection) return base::Error::not_found(std::string(kDisplaysUnsupported));
  Display* display = connection->get();
  std::vector<Monitor> monitors = randr_monitors(display);
  if (monitors.empty()) {
    // A server without RandR monitors: its screen is the one display.
    int screen = DefaultScreen(display);
    monitors.push_back({1, 0, 0, static_cast<std::uint32_t>(DisplayWidth(display, screen)),
                        static_cast<std::uint32_t>(DisplayHeight(display, screen)), true});
  }
  std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  });
  // The primary monitor, or the leftmost when none is marked, is the main one and comes first.
  auto main =
      std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  if (main == monitors.end()) main = monitors.begin();
  std::rotate(monitors.begin(), main, main + 1);

  std::vector<RemoteDisplayInfo> displays;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    RemoteDisplayInfo info;
    info.index = static_cast<std::uint32_t>(i + 1);
    info.display_id = m.id;
    info.is_main = i == 0;
    info.name = "Monitor " + std::to_string(info.index) + (info.is_main ? " (Fő)" : "");
    info.x = m.x;
    info.y = m.y;
    // X11 has no scaled desktop units: the desktop and the pixel sizes are the same.
    info.width = info.pixel_width = m.width;
    info.height = info.pixel_height = m.height;
    displays.push_back(std::move(info));
  }
  return displays;
}

}  // namespace varmello::sync
