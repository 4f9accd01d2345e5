#pragma once
// For tests: a window's X11 shape read back through Xlib's shape extension, and the desktop
// painted, kept apart from the test sources because Xlib's macros (None, Bool, Status) collide
// with GoogleTest's names.

#include <string>
#include <vector>

namespace varmello::shell::desktop_testing {

enum class WindowShapeKind { bounding, input };

struct ShapeBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

// The rectangles of the window's shape of that kind, in window pixels (an unshaped window's
// shape is its whole area); empty when the display or the window cannot be read.
std::vector<ShapeBox> window_shape(const std::string& display_name, const std::string& window_id,
                                   WindowShapeKind kind);

// Whether the point (window pixels) lies in the window's shape of that kind.
bool in_window_shape(const std::string& display_name, const std::string& window_id,
                     WindowShapeKind kind, int x, int y);

// Paints the desktop (the root window's background) in one colour, 0xRRGGBB on a true-colour
// screen, so that what shows through a window's cut-out parts can be told from black.
bool paint_desktop(const std::string& display_name, unsigned long rgb);

}  // namespace varmello::shell::desktop_testing
