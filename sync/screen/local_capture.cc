// Screenshots of this machine's displays, and the native host backend over the local functions.

#include <chrono>
#include <thread>
#include <tuple>

#include "sync/screen/jpeg_scaling_internal.h"
#include "sync/screen/local_screen_host.h"

namespace varmello::sync {
namespace {

// Works on a copy, so the caller's options stay unchanged. An empty x_display adds no override.
CaptureOptions tool_options(const LocalScreenOptions& options) {
  CaptureOptions capture = options.capture;
  if (!options.x_display.empty()) capture.env_overrides.emplace_back("DISPLAY", options.x_display);
  return capture;
}

std::vector<std::uint8_t> to_bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

base::Result<CapturedFrame> capture_display_jpeg(std::uint32_t display_number,
                                                 std::uint32_t max_width,
                                                 const LocalScreenOptions& options) {
  // Display numbers count from 1; 0 is taken as the first.
  if (display_number == 0) display_number = 1;
  // Without a display list (a Wayland session, say) the whole screen is the picture.
  auto displays = list_local_displays(options);
  std::optional<RemoteDisplayInfo> selected;
  if (displays && !displays->empty()) {
    // The first display stands in when no entry carries the requested number.
    selected = displays->front();
    for (const auto& display : *displays) {
      if (display.index == display_number) selected = display;
    }
  }
  auto screen = capture_screen_jpeg(display_number, tool_options(options));
  if (!screen) return std::move(screen.error());

  CapturedFrame frame;
  // The display's listed size, not that of the returned JPEG: a 2560 pixel wide display captured
  // with a limit of 1280 still reports 2560.
  frame.width = selected ? selected->width : 0;
  frame.height = selected ? selected->height : 0;
  // With a single display the picture is used whole, without relying on its listed position.
  bool crop = selected && displays->size() > 1;
  // Without a listed width any nonzero limit takes the scaling path, which leaves a narrower
  // picture at its size but encodes it again.
  bool scale = max_width > 0 && (selected ? selected->width > max_width : true);
  // A view into `screen`, which has to stay alive until the cut is made.
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(screen->data()), screen->size());
  if (!selected) {
    // No display list: the picture's own size is the display's.
    auto dimensions = detail::jpeg_dimensions(bytes);
    // An unreadable header leaves the size at 0 x 0 and is not an error by itself.
    if (dimensions) std::tie(frame.width, frame.height) = *dimensions;
  }
  if (!crop && !scale) {
    frame.jpeg = to_bytes(*screen);
    return frame;
  }
  // Left empty when not cropping, which crop_and_scale_jpeg takes as the whole picture.
  detail::PixelRect rect;
  if (crop) rect = {selected->x, selected->y, selected->width, selected->height};
  auto cut = detail::crop_and_scale_jpeg(bytes, rect, max_width);
  if (!cut) return std::move(cut.error());
  frame.jpeg = std::move(*cut);
  return frame;
}

std::vector<DisplayCapture> capture_all_displays_parallel(std::uint32_t max_width,
                                                          const LocalScreenOptions& options) {
  auto listed = list_local_displays(options);
  std::vector<RemoteDisplayInfo> displays;
  if (listed && !listed->empty()) {
    displays = std::move(*listed);
  } else {
    RemoteDisplayInfo whole;
    whole.index = 1;
    whole.display_id = 1;
    whole.name = "Monitor 1 (Fő)";
    whole.is_main = true;
    displays.push_back(whole);
  }
  // Sized before any thread starts: each thread writes just its own element, so no lock is needed
  // and display order is kept however the captures finish.
  std::vector<DisplayCapture> results(displays.size());
  {
    std::vector<std::jthread> threads;
    threads.reserve(displays.size());
    for (std::size_t i = 0; i < displays.size(); ++i) {
      // `i` is copied because the loop goes on changing it while threads run; the vectors taken by
      // reference outlive the threads, which join at the end of the inner block.
      threads.emplace_back([&, i] {
        auto started = std::chrono::steady_clock::now();
        auto frame = capture_display_jpeg(displays[i].index, max_width, options);
        results[i].display = displays[i];
        if (frame) {
          results[i].jpeg_or_error = std::move(frame->jpeg);
        } else {
          // A failure stays with its display as text, and the other captures go on.
          results[i].jpeg_or_error = frame.error().to_string();
        }
        results[i].capture_ms =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count());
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
  // The frame's width and height are dropped here; callers of this method get the JPEG bytes
  // alone.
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
