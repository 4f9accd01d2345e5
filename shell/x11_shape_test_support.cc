/*
 * Each call opens its own connection to the X server and closes it before returning, so calls
 * share no state. The point test fetches the rectangles anew each time and scans them.
 */
#include "shell/x11_shape_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdlib>

namespace varmello::shell::desktop_testing {

std::vector<ShapeBox> window_shape(const std::string& display_name, const std::string& window_id,
                                   WindowShapeKind kind) {
  char* end = nullptr;
  const unsigned long window = std::strtoul(window_id.c_str(), &end, 16);
  // With no hex digit at the front, strtoul leaves end at the start. A "0x" prefix is accepted, so
  // "0x1a" and "1a" both give 26.
  if (end == window_id.c_str() || window == 0) return {};
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return {};
  int count = 0, ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(
      display, static_cast<Window>(window),
      kind == WindowShapeKind::bounding ? ShapeBounding : ShapeInput, &count, &ordering);
  std::vector<ShapeBox> boxes;
  for (int i = 0; i < count; ++i) {
    const XRectangle& r = rectangles[i];
    boxes.push_back({r.x, r.y, r.width, r.height});
  }
  if (rectangles != nullptr) XFree(rectangles);
  XCloseDisplay(display);
  return boxes;
}

bool in_window_shape(const std::string& display_name, const std::string& window_id,
                     WindowShapeKind kind, int x, int y) {
  for (const ShapeBox& box : window_shape(display_name, window_id, kind)) {
    // Right and bottom edges are outside: x 10 with width 5 covers 10 to 14.
    if (box.contains(x, y)) return true;
  }
  return false;
}

bool paint_desktop(const std::string& display_name, unsigned long rgb) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, rgb);
  XClearWindow(display, root);
  // Xlib queues requests; XSync waits until the server has handled them, so the paint is done on
  // return.
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace varmello::shell::desktop_testing
