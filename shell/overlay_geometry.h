#pragma once
// Placement of the chat bubble and popover, in logical pixels.

#include <optional>

namespace varmello::shell {

struct Bounds {
  double x = 0, y = 0, w = 1280, h = 800;
};
struct Point {
  double x = 0, y = 0;
};
struct Size {
  double w = 0, h = 0;
};

inline constexpr double kBubbleSize = 116;

// Raises hi to lo first, then clamps.
double clamp_to(double value, double lo, double hi);

// The work area of a monitor (physical values and its scale) in logical units, at least
// 640 x 480; (0, 0, 1280, 800) without a monitor.
Bounds work_bounds(std::optional<Bounds> physical_work_area, double scale);

// The bubble's first place, near the work area's bottom right corner, the whole window inside.
Point bubble_start_position(const Bounds& work, Size bubble = {kBubbleSize, kBubbleSize});
Point bubble_show_position(const Bounds& work, Point at, Size bubble);
Point bubble_moved(const Bounds& work, Point at, Size bubble, double dx, double dy);
Point bubble_snapped(const Bounds& work, Point at, Size bubble);
// The bubble's new height and top edge for an extra height (clamped to 0..420).
struct Expansion {
  double height;
  double y;
  bool changes;
};
Expansion bubble_expanded(const Bounds& work, Point at, double current_height, double extra);
Point popover_position(const Bounds& work, std::optional<Point> bubble_at, Size bubble,
                       std::optional<Size> popover);

}  // namespace varmello::shell
