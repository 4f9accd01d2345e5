#pragma once
// The outline of a window that is not composited (no RGBA visual a compositor blends): what the
// page paints, given as boxes and round parts, turned into the rectangles of an X11 shape, so
// that the desktop shows around the chat orb instead of the black of unpainted pixels.

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varmello::shell {

// A box in window pixels; a round part is the ellipse inside it.
struct ShapePart {
  double x = 0, y = 0, width = 0, height = 0;
  bool round = false;
};

struct ShapeRectangle {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ShapeRectangle&) const = default;
};

// The most parts one outline takes; a page that sends more is refused.
inline constexpr std::size_t kMaxShapeParts = 64;

// Reads the parts a page sends: an array of {x, y, width, height, round}, every number finite;
// none when the value is not such an array or holds more than `kMaxShapeParts`.
std::optional<std::vector<ShapePart>> read_shape_parts(const nlohmann::json& parts);

// The rectangles that cover the parts inside a window of this size: a box as itself, a round
// part one rectangle per pixel row, each cut to the window. Empty parts give nothing.
std::vector<ShapeRectangle> shape_rectangles(const std::vector<ShapePart>& parts, int width,
                                             int height);

// The outline a bubble window has before its page says what it paints: the circle inside it.
std::vector<ShapePart> default_bubble_shape(int width, int height);

}  // namespace varmello::shell
