#include "shell/window_shape.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace varmello::shell {
namespace {

using nlohmann::json;

bool covers(const std::vector<ShapeRectangle>& rectangles, int x, int y) {
  for (const ShapeRectangle& r : rectangles) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  }
  return false;
}

TEST(WindowShape, ARoundPartCoversItsCircleAndLeavesTheCornersOut) {
  auto rectangles =
      shape_rectangles({{.x = 28, .y = 14, .width = 60, .height = 60, .round = true}}, 116, 116);
  EXPECT_EQ(rectangles.size(), 60u);  // one per row
  const struct {
    int x, y;
    bool inside;
  } points[] = {{58, 44, true},    {29, 44, true},  {86, 44, true},  {58, 15, true},
                {58, 72, true},    {30, 16, false}, {86, 72, false}, {0, 0, false},
                {115, 115, false}, {58, 75, false}, {27, 44, false}};
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(covers(rectangles, p.x, p.y), p.inside);
  }
}

TEST(WindowShape, BoxesAreCutToTheWindowAndEmptyPartsGiveNothing) {
  auto rectangles = shape_rectangles({{.x = -10, .y = 100, .width = 200, .height = 50},
                                      {.x = 5, .y = 5, .width = 0, .height = 10},
                                      {.x = 200, .y = 5, .width = 10, .height = 10, .round = true}},
                                     116, 120);
  EXPECT_EQ(rectangles, (std::vector<ShapeRectangle>{{0, 100, 116, 20}}));
  EXPECT_TRUE(shape_rectangles({}, 116, 116).empty());
}

TEST(WindowShape, ThePagesPartsAreReadOnlyWhenEveryOneIsWhole) {
  auto read =
      read_shape_parts(json::parse(R"([{"x": 1.5, "y": 2, "width": 3, "height": 4, "round": true},
                      {"x": 0, "y": 0, "width": 10, "height": 10}])"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_TRUE((*read)[0].round);
  EXPECT_DOUBLE_EQ((*read)[0].x, 1.5);
  EXPECT_FALSE((*read)[1].round);
  json too_many = json::array();
  for (std::size_t i = 0; i <= kMaxShapeParts; ++i) {
    too_many.push_back({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
  }
  const json refused[] = {
      json::object(),
      json::parse(R"([{"x": 0, "y": 0, "width": 1}])"),
      json::parse(R"([{"x": "0", "y": 0, "width": 1, "height": 1}])"),
      json::parse(R"([{"x": 0, "y": 0, "width": 1, "height": 1, "round": 1}])"),
      json::parse(R"([3])"),
      too_many,
  };
  for (const json& parts : refused) {
    SCOPED_TRACE(parts.dump().substr(0, 80));
    EXPECT_FALSE(read_shape_parts(parts));
  }
}

TEST(WindowShape, ABubbleBeforeItsPageReportsIsTheCircleInsideIt) {
  auto rectangles = shape_rectangles(default_bubble_shape(116, 116), 116, 116);
  EXPECT_TRUE(covers(rectangles, 58, 58));
  EXPECT_FALSE(covers(rectangles, 2, 2));
  EXPECT_FALSE(covers(rectangles, 113, 113));
}

}  // namespace
}  // namespace varmello::shell
