#pragma once
// The chat bubble ("talk-bubble") and popover ("talk-popover") windows: created on first use,
// then shown, hidden, moved and resized; every show or hide tells the pages.

#include <optional>
#include <string>
#include <vector>

#include "shell/window_shape.h"

namespace varmello::shell {

class DesktopApp;

// An empty answer is success; otherwise the window layer's error text.
using OverlayResult = std::optional<std::string>;

OverlayResult show_talk_bubble_impl(DesktopApp& app);
OverlayResult hide_talk_bubble_impl(DesktopApp& app);
OverlayResult move_talk_bubble_by_impl(DesktopApp& app, double dx, double dy);
OverlayResult snap_talk_bubble_to_edge_impl(DesktopApp& app);
OverlayResult set_talk_bubble_expanded_impl(DesktopApp& app, double extra_height);
// What the bubble's page paints; where no compositor blends the window, the window is cut to it
// (its bounding and input shapes), so the desktop shows around the orb and clicks go through.
OverlayResult set_talk_bubble_shape_impl(DesktopApp& app, std::vector<ShapePart> parts);
OverlayResult toggle_talk_popover_impl(DesktopApp& app, const std::optional<std::string>& channel,
                                       const std::optional<std::string>& tab);
OverlayResult open_talk_quick_hub_impl(DesktopApp& app, const std::optional<std::string>& tab);
OverlayResult toggle_talk_quick_hub_impl(DesktopApp& app, const std::optional<std::string>& tab);
void emit_overlay_state(DesktopApp& app);

}  // namespace varmello::shell
