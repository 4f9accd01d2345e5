/*
 * Checks the placement functions with exact numbers, mostly on a 1920 x 1080 work area. Some tests
 * feed one function's result into the next, as a caller would: monitor to work area to first
 * place, or a dragged position into showing the bubble.
 */
#include "shell/overlay_geometry.h"

#include <gtest/gtest.h>

namespace varmello::shell {
namespace {

TEST(OverlayGeometry, BubbleStartsBottomRight) {
  Point full_hd = bubble_start_position(work_bounds(Bounds{0, 0, 1920, 1080}, 1));
  // 1920 - 116 - 14 = 1790 and 1080 - 116 - 32 = 932. The monitor of twice the size at scale 2 has
  // the same logical area and must give the same place.
  EXPECT_DOUBLE_EQ(full_hd.x, 1790);
  EXPECT_DOUBLE_EQ(full_hd.y, 932);
  Point scaled = bubble_start_position(work_bounds(Bounds{0, 0, 3840, 2160}, 2));
  EXPECT_DOUBLE_EQ(scaled.x, 1790);
  EXPECT_DOUBLE_EQ(scaled.y, 932);
  Point none = bubble_start_position(work_bounds(std::nullopt, 1));
  // Without a monitor the default 1280 x 800 applies: 1280 - 116 - 14 = 1150.
  EXPECT_DOUBLE_EQ(none.x, 1150);
  EXPECT_DOUBLE_EQ(none.y, 652);
  // A window larger than the bubble (the web view's minimum) keeps the same margins.
  Point large = bubble_start_position(work_bounds(Bounds{0, 0, 1600, 1000}, 1), {200, 200});
  EXPECT_DOUBLE_EQ(large.x, 1600 - 200 - 14);
  EXPECT_DOUBLE_EQ(large.y, 1000 - 200 - 32);
}

TEST(OverlayGeometry, MoveSnapAndShowKeepTheBubbleInside) {
  Bounds work{0, 0, 1920, 1080};
  Size bubble{116, 116};
  Point far = bubble_moved(work, {1700, 500}, bubble, 5000, 0);
  EXPECT_DOUBLE_EQ(far.x, 1920 - 116);
  Point top = bubble_moved(work, {100, 5}, bubble, 0, -100);
  EXPECT_DOUBLE_EQ(top.y, 0);
  // Dragging may reach the very edge, while showing keeps 12 pixels free at top and bottom, so the
  // same point moves from 0 to 12.
  EXPECT_DOUBLE_EQ(bubble_show_position(work, top, bubble).y, 12);
  // The centre exactly in the middle snaps right.
  Point middle = bubble_snapped(work, {960 - 58, 500}, bubble);
  EXPECT_DOUBLE_EQ(middle.x, 1920 - 116 - 8);
  EXPECT_DOUBLE_EQ(bubble_snapped(work, {100, 500}, bubble).x, 8);
}

TEST(OverlayGeometry, ExpansionGrowsUpwardsWithinLimits) {
  Bounds work{0, 0, 1920, 1080};
  Expansion collapsed = bubble_expanded(work, {100, 900}, 116, -50);
  // A negative extra height counts as 0, which leaves the plain 116.
  EXPECT_DOUBLE_EQ(collapsed.height, 116);
  EXPECT_FALSE(collapsed.changes);
  Expansion tall = bubble_expanded(work, {100, 900}, 116, 1000);
  // The extra 1000 is cut to 420, and 116 + 420 = 536.
  EXPECT_DOUBLE_EQ(tall.height, 536);
  EXPECT_DOUBLE_EQ(tall.y, 900 + 116 - 536);
  // Expanding again from the result must report no change.
  EXPECT_FALSE(bubble_expanded(work, {100, tall.y}, 536, 1000).changes);
}

TEST(OverlayGeometry, PopoverBesideTheBubble) {
  Bounds work{0, 0, 1920, 1080};
  Size bubble{116, 116};
  Point left_of = popover_position(work, Point{1700, 900}, bubble, Size{416, 576});
  EXPECT_DOUBLE_EQ(left_of.x, 1700 - 416 - 12);
  EXPECT_DOUBLE_EQ(left_of.y, 900 + 116 - 576);
  Point right_of = popover_position(work, Point{20, 900}, bubble, Size{416, 576});
  // On the left the popover would start at 20 - 416 - 12 = -408, outside the area, so it changes
  // sides.
  EXPECT_DOUBLE_EQ(right_of.x, 20 + 116 + 12);
}

}  // namespace
}  // namespace varmello::shell
