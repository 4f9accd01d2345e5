#include "shell/desktop/overlay_windows.h"

#include <algorithm>

#include <gtk/gtk.h>

#include "shell/desktop/desktop_app.h"
#include "shell/identifiers.h"
#include "shell/overlay_geometry.h"

namespace varmello::shell {

namespace {

constexpr const char* kBubble = "talk-bubble";
constexpr const char* kPopover = "talk-popover";

GtkWindow* gtk_window_of(DesktopApp& app, const char* label) {
  ShellWindow* found = app.window(label);
  return found ? GTK_WINDOW(found->window) : nullptr;
}

double scale_of(GtkWindow* window) {
  return window ? std::max(1.0, double(gtk_widget_get_scale_factor(GTK_WIDGET(window)))) : 1.0;
}

// GTK 3 reports positions and sizes in logical units already.
Bounds bounds_for(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkMonitor* monitor = nullptr;
  if (window != nullptr && gtk_widget_get_window(GTK_WIDGET(window)) != nullptr) {
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window)));
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return work_bounds(
      Bounds{double(area.x), double(area.y), double(area.width), double(area.height)}, 1.0);
}

Point position_of(GtkWindow* window) {
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  return {double(x), double(y)};
}

// The bubble's real size. GTK reports the size last asked for (116 wide, or the height an
// expansion asked for), yet the window is never smaller than what its web view needs at least
// (200x200), and GTK gives it that: the larger of the two counts.
Size bubble_size(GtkWindow* window) {
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  GtkRequisition least{};
  gtk_widget_get_preferred_size(GTK_WIDGET(window), &least, nullptr);
  GtkAllocation given{};
  gtk_widget_get_allocation(GTK_WIDGET(window), &given);
  w = std::max({w, least.width, given.width});
  h = std::max({h, least.height, given.height});
  if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window))) {
    w = std::max(w, gdk_window_get_width(shown));
    h = std::max(h, gdk_window_get_height(shown));
  }
  return {std::max(double(w), kBubbleSize), std::max(double(h), kBubbleSize)};
}

void move_to(GtkWindow* window, Point at) { gtk_window_move(window, int(at.x), int(at.y)); }

void place_popover(DesktopApp& app) {
  GtkWindow* bubble = gtk_window_of(app, kBubble);
  GtkWindow* popover = gtk_window_of(app, kPopover);
  if (bubble == nullptr || popover == nullptr) return;
  int w = 0, h = 0;
  gtk_window_get_size(popover, &w, &h);
  std::optional<Size> size;
  if (w > 0 && h > 0) size = Size{double(w), double(h)};
  move_to(popover,
          popover_position(bounds_for(bubble), position_of(bubble), bubble_size(bubble), size));
}

constexpr const char* kShapeKey = "varmello-shape";

// Cuts the bubble to the parts its page last reported (the circle inside the window before
// that) where the screen is not composited; a composited screen blends the transparent pixels
// itself, so the window keeps no shape there.
void apply_bubble_shape(GtkWidget* window) {
  if (gdk_screen_is_composited(gtk_widget_get_screen(window))) {
    gtk_widget_shape_combine_region(window, nullptr);
    gtk_widget_input_shape_combine_region(window, nullptr);
    return;
  }
  const Size size = bubble_size(GTK_WINDOW(window));
  const int width = int(size.w), height = int(size.h);
  const auto* reported =
      static_cast<const std::vector<ShapePart>*>(g_object_get_data(G_OBJECT(window), kShapeKey));
  const std::vector<ShapePart> parts = reported ? *reported : default_bubble_shape(width, height);
  cairo_region_t* region = cairo_region_create();
  for (const ShapeRectangle& r : shape_rectangles(parts, width, height)) {
    const cairo_rectangle_int_t box{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &box);
  }
  gtk_widget_shape_combine_region(window, region);
  gtk_widget_input_shape_combine_region(window, region);
  cairo_region_destroy(region);
}

void keep_bubble_shaped(GtkWindow* bubble) {
  GtkWidget* widget = GTK_WIDGET(bubble);
  apply_bubble_shape(widget);
  // A compositor that starts or stops later changes what the window needs; so does a new size
  // while the page has not reported for it.
  g_signal_connect_object(
      gtk_widget_get_screen(widget), "composited-changed",
      G_CALLBACK(+[](GdkScreen*, gpointer data) { apply_bubble_shape(GTK_WIDGET(data)); }), widget,
      GConnectFlags(0));
  // A window that grew past the work area's edge (its web view's minimum applied after it was
  // placed, an expansion) is moved back inside.
  g_signal_connect(widget, "configure-event",
                   G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer) -> gboolean {
                     if (g_object_get_data(G_OBJECT(window), kShapeKey) == nullptr) {
                       apply_bubble_shape(window);
                     }
                     GtkWindow* bubble = GTK_WINDOW(window);
                     const Point at = position_of(bubble);
                     const Point inside =
                         bubble_moved(bounds_for(bubble), at, bubble_size(bubble), 0, 0);
                     if (inside.x != at.x || inside.y != at.y) move_to(bubble, inside);
                     return FALSE;
                   }),
                   nullptr);
}

void remember_tab(DesktopApp& app, const std::string& tab) {
  std::lock_guard lock(app.popover_tab_mutex);
  app.last_popover_tab = tab;
}

}  // namespace

void emit_overlay_state(DesktopApp& app) {
  app.emit("talk-overlay-state",
           talk_overlay_visibility(app.visible(kBubble), app.visible(kPopover)));
}

OverlayResult show_talk_bubble_impl(DesktopApp& app) {
  if (GtkWindow* bubble = gtk_window_of(app, kBubble)) {
    (void)scale_of(bubble);
    move_to(bubble,
            bubble_show_position(bounds_for(bubble), position_of(bubble), bubble_size(bubble)));
    app.show(kBubble);
    gtk_window_deiconify(bubble);
    gtk_window_set_keep_above(bubble, TRUE);
    emit_overlay_state(app);
    return std::nullopt;
  }
  WindowSpec spec{.label = kBubble,
                  .title = "Quendrial Zozuz Orb",
                  .page = "index.html?mode=talk-bubble",
                  .width = 116,
                  .height = 116,
                  .decorated = false,
                  .resizable = false,
                  .transparent = true,
                  .always_on_top = true,
                  .skip_taskbar = true,
                  .all_workspaces = true};
  if (auto error = app.create_window(spec)) return error;
  GtkWindow* bubble = gtk_window_of(app, kBubble);
  keep_bubble_shaped(bubble);
  move_to(bubble, bubble_start_position(bounds_for(nullptr), bubble_size(bubble)));
  app.show(kBubble);
  gtk_window_set_keep_above(bubble, TRUE);
  emit_overlay_state(app);
  return std::nullopt;
}

OverlayResult hide_talk_bubble_impl(DesktopApp& app) {
  (void)set_talk_bubble_expanded_impl(app, 0);
  app.hide(kPopover);
  app.hide(kBubble);
  emit_overlay_state(app);
  return std::nullopt;
}

OverlayResult move_talk_bubble_by_impl(DesktopApp& app, double dx, double dy) {
  GtkWindow* bubble = gtk_window_of(app, kBubble);
  if (bubble == nullptr) return std::nullopt;
  move_to(bubble,
          bubble_moved(bounds_for(bubble), position_of(bubble), bubble_size(bubble), dx, dy));
  if (app.visible(kPopover)) place_popover(app);
  return std::nullopt;
}

OverlayResult snap_talk_bubble_to_edge_impl(DesktopApp& app) {
  GtkWindow* bubble = gtk_window_of(app, kBubble);
  if (bubble == nullptr) return std::nullopt;
  move_to(bubble, bubble_snapped(bounds_for(bubble), position_of(bubble), bubble_size(bubble)));
  if (app.visible(kPopover)) place_popover(app);
  return std::nullopt;
}

OverlayResult set_talk_bubble_expanded_impl(DesktopApp& app, double extra_height) {
  GtkWindow* bubble = gtk_window_of(app, kBubble);
  if (bubble == nullptr) return std::nullopt;
  Point at = position_of(bubble);
  Expansion change = bubble_expanded(bounds_for(bubble), at, bubble_size(bubble).h, extra_height);
  if (change.changes) {
    gtk_window_resize(bubble, int(kBubbleSize), int(change.height));
    move_to(bubble, {at.x, change.y});
  }
  return std::nullopt;
}

OverlayResult set_talk_bubble_shape_impl(DesktopApp& app, std::vector<ShapePart> parts) {
  GtkWindow* bubble = gtk_window_of(app, kBubble);
  if (bubble == nullptr) return std::nullopt;
  g_object_set_data_full(G_OBJECT(bubble), kShapeKey, new std::vector<ShapePart>(std::move(parts)),
                         [](gpointer data) { delete static_cast<std::vector<ShapePart>*>(data); });
  apply_bubble_shape(GTK_WIDGET(bubble));
  return std::nullopt;
}

OverlayResult toggle_talk_popover_impl(DesktopApp& app,
                                       const std::optional<std::string>& channel_id,
                                       const std::optional<std::string>& tab) {
  std::optional<std::string> channel;
  if (channel_id) {
    std::string filtered = sanitize_pass_app_id(*channel_id);
    if (!filtered.empty()) channel = filtered;
  }
  std::optional<std::string> requested;
  if (tab) requested = sanitize_tab(tab);
  if (app.window(kPopover) == nullptr) {
    std::string remembered = requested.value_or("chat");
    remember_tab(app, remembered);
    std::string page = channel ? "index.html?mode=talk-popover&channel=" + *channel + "&tab=chat"
                               : "index.html?mode=talk-popover&tab=" + remembered;
    WindowSpec spec{.label = kPopover,
                    .title = "Murrowen Mini-Chat",
                    .page = page,
                    .width = 416,
                    .height = 576,
                    .min_width = 360,
                    .min_height = 460,
                    .decorated = false,
                    .resizable = true,
                    .always_on_top = true,
                    .skip_taskbar = true};
    if (auto error = app.create_window(spec)) return error;
    place_popover(app);
    app.present(kPopover);
    emit_overlay_state(app);
    return std::nullopt;
  }
  bool visible = app.visible(kPopover);
  bool same_tab = true;
  if (requested) {
    std::lock_guard lock(app.popover_tab_mutex);
    same_tab = app.last_popover_tab == *requested;
  }
  if (visible && same_tab && !channel) {
    app.hide(kPopover);
    emit_overlay_state(app);
    return std::nullopt;
  }
  place_popover(app);
  app.present(kPopover);
  if (!channel && requested) {
    remember_tab(app, *requested);
    app.emit("talk-popover-tab", {{"tab", *requested}});
  } else if (channel) {
    app.emit("talk-popover-channel", {{"channelId", *channel}});
    remember_tab(app, "chat");
    app.emit("talk-popover-tab", {{"tab", "chat"}});
  }
  emit_overlay_state(app);
  return std::nullopt;
}

OverlayResult open_talk_quick_hub_impl(DesktopApp& app, const std::optional<std::string>& tab) {
  if (auto error = show_talk_bubble_impl(app)) return error;
  std::string chosen = sanitize_tab(tab);
  if (app.window(kPopover) == nullptr) return toggle_talk_popover_impl(app, std::nullopt, chosen);
  place_popover(app);
  app.present(kPopover);
  remember_tab(app, chosen);
  if (tab) app.emit("talk-popover-tab", {{"tab", chosen}});
  emit_overlay_state(app);
  return std::nullopt;
}

OverlayResult toggle_talk_quick_hub_impl(DesktopApp& app, const std::optional<std::string>& tab) {
  if (app.visible(kBubble) && !tab && app.visible(kPopover)) {
    app.hide(kPopover);
    emit_overlay_state(app);
    return std::nullopt;
  }
  return open_talk_quick_hub_impl(app, tab);
}

}  // namespace varmello::shell
