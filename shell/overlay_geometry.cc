/*
 * Computes where the chat bubble and its popover go, as pure arithmetic without state.
 * `work_bounds` turns a monitor into logical units first; the other functions take its result and
 * keep their window inside it by way of `clamp_to`, each with its own margins.
 */
#include "shell/overlay_geometry.h"

#include <algorithm>
#include <cmath>

namespace varmello::shell {

double clamp_to(double value, double lo, double hi) {
  // A window larger than the work area gives an upper limit below the lower one; it is then held
  // at the left or top edge.
  if (hi < lo) hi = lo;
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

Bounds work_bounds(std::optional<Bounds> physical, double scale) {
  if (!physical) return {};
  // A scale below 1, zero included, counts as 1, so the divisions never enlarge the area or divide
  // by zero.
  double s = std::max(scale, 1.0);
  return {physical->x / s, physical->y / s, std::max(physical->w / s, 640.0),
          std::max(physical->h / s, 480.0)};
}

Point bubble_start_position(const Bounds& work, Size bubble) {
  return {std::max(work.x + work.w - bubble.w - 14, work.x + 16),
          std::max(work.y + work.h - bubble.h - 32, work.y + 32)};
}

Point bubble_show_position(const Bounds& work, Point at, Size bubble) {
  return {clamp_to(at.x, work.x, work.x + work.w - bubble.w),
          clamp_to(at.y, work.y + 12, work.y + work.h - bubble.h - 12)};
}

Point bubble_moved(const Bounds& work, Point at, Size bubble, double dx, double dy) {
  return {clamp_to(at.x + dx, work.x, work.x + work.w - bubble.w),
          clamp_to(at.y + dy, work.y, work.y + work.h - bubble.h)};
}

Point bubble_snapped(const Bounds& work, Point at, Size bubble) {
  double left = work.x + 8;
  double right = std::max(work.x + work.w - bubble.w - 8, left);
  // Compares the bubble's centre with the area's; a tie goes right.
  double x = at.x + bubble.w / 2 >= work.x + work.w / 2 ? right : left;
  return {x, clamp_to(at.y, work.y + 12, work.y + work.h - bubble.h - 12)};
}

Expansion bubble_expanded(const Bounds& work, Point at, double current_height, double extra) {
  double height = kBubbleSize + std::clamp(extra, 0.0, 420.0);
  // Keeps the bottom edge in place, so the bubble grows upwards: at y 900, going from 116 to 536
  // high, the top moves to 900 + 116 - 536 = 480.
  double y = clamp_to(at.y + current_height - height, work.y + 12, work.y + work.h - height - 12);
  // Differences under half a pixel count as no change.
  bool changes = std::abs(current_height - height) >= 0.5 || std::abs(at.y - y) >= 0.5;
  return {height, y, changes};
}

Point popover_position(const Bounds& work, std::optional<Point> bubble_at, Size bubble,
                       std::optional<Size> popover) {
  Point b =
      bubble_at.value_or(Point{work.x + work.w - bubble.w - 16, work.y + work.h - bubble.h - 36});
  Size p =
      popover ? Size{std::max(popover->w, 360.0), std::max(popover->h, 460.0)} : Size{416, 576};
  // The left side is tried first; without room for a 12 pixel margin there, the popover goes to
  // the right of the bubble.
  double candidate = b.x - p.w - 12;
  if (candidate < work.x + 12) candidate = b.x + bubble.w + 12;
  return {clamp_to(candidate, work.x + 12, work.x + work.w - p.w - 12),
          clamp_to(b.y + bubble.h - p.h, work.y + 16, work.y + work.h - p.h - 16)};
}

}  // namespace varmello::shell
