#include "shell/window_shape.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace varmello::shell {

namespace {

std::optional<double> finite_number(const nlohmann::json& part, const char* key) {
  auto found = part.find(key);
  if (found == part.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// One rectangle cut to the window, or none when nothing of it is inside.
std::optional<ShapeRectangle> inside_window(double left, double top, double right, double bottom,
                                            int width, int height) {
  const int x0 = std::clamp(static_cast<int>(std::floor(left)), 0, width);
  const int y0 = std::clamp(static_cast<int>(std::floor(top)), 0, height);
  const int x1 = std::clamp(static_cast<int>(std::ceil(right)), 0, width);
  const int y1 = std::clamp(static_cast<int>(std::ceil(bottom)), 0, height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return ShapeRectangle{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::optional<std::vector<ShapePart>> read_shape_parts(const nlohmann::json& parts) {
  if (!parts.is_array() || parts.size() > kMaxShapeParts) return std::nullopt;
  std::vector<ShapePart> read;
  for (const nlohmann::json& part : parts) {
    if (!part.is_object()) return std::nullopt;
    auto x = finite_number(part, "x"), y = finite_number(part, "y");
    auto width = finite_number(part, "width"), height = finite_number(part, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    auto round = part.find("round");
    if (round != part.end() && !round->is_boolean()) return std::nullopt;
    read.push_back({*x, *y, *width, *height, round != part.end() && round->get<bool>()});
  }
  return read;
}

std::vector<ShapeRectangle> shape_rectangles(const std::vector<ShapePart>& parts, int width,
                                             int height) {
  std::vector<ShapeRectangle> rectangles;
  for (const ShapePart& part : parts) {
    if (part.width <= 0 || part.height <= 0) continue;
    if (!part.round) {
      if (auto box = inside_window(part.x, part.y, part.x + part.width, part.y + part.height, width,
                                   height)) {
        rectangles.push_back(*box);
      }
      continue;
    }
    // Each pixel row holds the ellipse's width at the row's middle.
    const double rx = part.width / 2, ry = part.height / 2;
    const double cx = part.x + rx, cy = part.y + ry;
    const int first = std::max(0, static_cast<int>(std::floor(part.y)));
    const int last = std::min(height, static_cast<int>(std::ceil(part.y + part.height)));
    for (int row = first; row < last; ++row) {
      const double dy = (row + 0.5 - cy) / ry;
      if (dy <= -1 || dy >= 1) continue;
      const double half = rx * std::sqrt(1 - dy * dy);
      const double left = std::round(cx - half), right = std::round(cx + half);
      if (auto span = inside_window(left, row, right, row + 1, width, height)) {
        rectangles.push_back(*span);
      }
    }
  }
  return rectangles;
}

std::vector<ShapePart> default_bubble_shape(int width, int height) {
  const double side = std::min(width, height);
  return {{(width - side) / 2, (height - side) / 2, side, side, true}};
}

}  // namespace varmello::shell
