// Screenshots of this machine's displays, and the native host backend over the local functions.

#include <chrono>
#include <thread>
#include <tuple>

#include "sync/screen/jpeg_scaling_internal.h"
#include "sync/screen/local_screen_host.h"

namespace varmello::sync {
namespace {

CaptureOptions tool_options(const LocalScreenOptions& options) {
  CaptureOptions capture = options.capture;
  if (!options.x_display.empty()) capture.env_overrides.emplace_back("DISPLAY", options.x_display);
  return capture;
}

std::vector<std::uint8_t> to_bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// One display's frame out of a screenshot of the whole screen: cut out when the screen has
// several displays, scaled down to `max_width`; without a display list, the whole picture.
base::Result<CapturedFrame> frame_of(const std::string& screen,
                                     const std::vector<RemoteDisplayInfo>& displays,
                                     const RemoteDisplayInfo* selected, std::uint32_t max_width) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(screen.data()), screen.size());
  CapturedFrame frame;
  if (selected) {
    frame.width = selected->width;
    frame.height = selected->height;
  } else if (auto dimensions = detail::jpeg_dimensions(bytes)) {
    std::tie(frame.width, frame.height) = *dimensions;
  }
  bool crop = selected && displays.size() > 1;
  bool scale = max_width > 0 && frame.width > max_width;
  if (!crop && !scale) {
    frame.jpeg = to_bytes(screen);
    return frame;
  }
  detail::PixelRect rect;
  if (crop) rect = {selected->x, selected->y, selected->width, selected->height};
  auto cut = detail::crop_and_scale_jpeg(bytes, rect, max_width);
  if (!cut) return std::move(cut.error());
  frame.jpeg = std::move(*cut);
  return frame;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

}  // namespace

base::Result<CapturedFrame> capture_display_jpeg(std::uint32_t display_number,
                                                 std::uint32_t max_width,
                                                 const LocalScreenOptions& options) {
  if (display_number == 0) display_number = 1;
  // Without a display list (a Wayland session, say) the whole screen is the picture.
  std::vector<RemoteDisplayInfo> displays =
      list_local_displays(options).value_or(std::vector<RemoteDisplayInfo>{});
  const RemoteDisplayInfo* selected = displays.empty() ? nullptr : &displays.front();
  for (const auto& display : displays) {
    if (display.index == display_number) selected = &display;
  }
  auto screen = capture_screen_jpeg(display_number, tool_options(options));
  if (!screen) return std::move(screen.error());
  return frame_of(*screen, displays, selected, max_width);
}

std::vector<DisplayCapture> capture_all_displays_parallel(std::uint32_t max_width,
                                                          const LocalScreenOptions& options) {
  std::vector<RemoteDisplayInfo> listed =
      list_local_displays(options).value_or(std::vector<RemoteDisplayInfo>{});
  std::vector<RemoteDisplayInfo> displays = listed;
  if (displays.empty()) {
    RemoteDisplayInfo whole;
    whole.index = 1;
    whole.display_id = 1;
    whole.name = "Monitor 1 (Fő)";
    whole.is_main = true;
    displays.push_back(whole);
  }
  // One screenshot serves every display: the tool captures the whole screen anyway, and the
  // frames then show one moment.
  auto started = std::chrono::steady_clock::now();
  auto screen = capture_screen_jpeg(displays.front().index, tool_options(options));
  std::uint64_t shot_ms = elapsed_ms(started);
  if (listed.empty() && screen) {
    // The whole screen's entry takes its size from the picture.
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(screen->data()), screen->size());
    if (auto dimensions = detail::jpeg_dimensions(bytes)) {
      std::tie(displays.front().width, displays.front().height) = *dimensions;
      displays.front().pixel_width = displays.front().width;
      displays.front().pixel_height = displays.front().height;
    }
  }
  std::vector<DisplayCapture> results(displays.size());
  {
    std::vector<std::jthread> threads;
    threads.reserve(displays.size());
    for (std::size_t i = 0; i < displays.size(); ++i) {
      threads.emplace_back([&, i] {
        auto cut_started = std::chrono::steady_clock::now();
        results[i].display = displays[i];
        base::Result<CapturedFrame> frame =
            screen ? frame_of(*screen, listed, listed.empty() ? nullptr : &displays[i], max_width)
                   : base::Result<CapturedFrame>(screen.error());
        if (frame) {
          results[i].jpeg_or_error = std::move(frame->jpeg);
        } else {
          results[i].jpeg_or_error = frame.error().to_string();
        }
        results[i].capture_ms = shot_ms + elapsed_ms(cut_started);
      });
    }
  }  // every thread joins here
  return results;
}

base::Result<std::vector<RemoteDisplayInfo>> NativeRemoteHostBackend::list_displays() {
  return list_local_displays(options_);
}

base::Result<std::vector<std::uint8_t>> NativeRemoteHostBackend::capture_display(
    std::uint32_t display_index, std::uint32_t max_width) {
  auto frame = capture_display_jpeg(display_index, max_width, options_);
  if (!frame) return std::move(frame.error());
  return std::move(frame->jpeg);
}

std::vector<DisplayCapture> NativeRemoteHostBackend::capture_all_displays(std::uint32_t max_width) {
  return capture_all_displays_parallel(max_width, options_);
}

RemoteInputResult NativeRemoteHostBackend::send_input(const RemoteInputEvent& event) {
  return send_local_input(event, options_);
}

}  // namespace varmello::sync
