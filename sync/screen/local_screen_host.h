#pragma once
// This machine's screen host: its real displays (X11 RandR monitors), screenshots of one or all
// of them (scrot or grim, cropped to the display and scaled to a width when asked), input events
// injected through XTest, and its permissions. Nothing here claims what it did not do: without
// an X11 display that offers what is needed, the display list is an error, input answers
// `ok` false, and the permissions say no.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sync/screen/host_backend.h"
#include "sync/screen/screen_capture.h"
#include "sync/screen/screen_records.h"

namespace varmello::sync {

inline constexpr std::string_view kDisplaysUnsupported =
    "Kijelzőlista nem támogatott: nincs elérhető X11 kijelző.";
inline constexpr std::string_view kInputUnsupported =
    "Bevitel nem támogatott: nincs elérhető X11 kijelző XTest bővítménnyel.";

struct LocalScreenOptions {
  // The X11 display to use ("" : the DISPLAY variable). Captures run their tool with it.
  std::string x_display;
  CaptureOptions capture;
};

// A screenshot of one display: its logical size and the JPEG bytes.
struct CapturedFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> jpeg;
};

// The displays of the X11 screen: one per RandR monitor (main first, then left to right), or
// the whole screen as one display when the server has no RandR monitors. Index counted from 1;
// "Monitor N (Fő)" names the main one, "Monitor N" the others. kDisplaysUnsupported when no
// X11 display can be opened.
base::Result<std::vector<RemoteDisplayInfo>> list_local_displays(
    const LocalScreenOptions& options = {});

// The screenshot of display `display_number` (0 counts as 1; an unknown number takes the
// first display), cropped to that display when the screen has several, and scaled down to at
// most `max_width` pixels wide (0: full size), keeping the aspect ratio.
base::Result<CapturedFrame> capture_display_jpeg(std::uint32_t display_number,
                                                 std::uint32_t max_width,
                                                 const LocalScreenOptions& options = {});

// Every display, one thread each, in display-list order; a failed display carries its error
// (the message with its causes). A display list that cannot be had gives one entry for the
// whole screen.
std::vector<DisplayCapture> capture_all_displays_parallel(std::uint32_t max_width,
                                                          const LocalScreenOptions& options = {});

// Injects the event into the X11 display through XTest: "move", "click", "dblclick",
// "rightclick" and "scroll" at the event's position on its display, "text" typed character by
// character, "key" with its modifiers. `ok` true only when it was sent to the server.
RemoteInputResult send_local_input(const RemoteInputEvent& event,
                                   const LocalScreenOptions& options = {});

// Whether a screenshot tool can capture this session, and whether XTest can inject input.
HostPermissionStatus host_permissions(const LocalScreenOptions& options = {});

// The machine's own host backend, over the functions above.
class NativeRemoteHostBackend final : public RemoteHostBackend {
 public:
  explicit NativeRemoteHostBackend(LocalScreenOptions options = {})
      : options_(std::move(options)) {}
  base::Result<std::vector<RemoteDisplayInfo>> list_displays() override;
  base::Result<std::vector<std::uint8_t>> capture_display(std::uint32_t display_index,
                                                          std::uint32_t max_width) override;
  std::vector<DisplayCapture> capture_all_displays(std::uint32_t max_width) override;
  RemoteInputResult send_input(const RemoteInputEvent& event) override;

 private:
  LocalScreenOptions options_;
};

}  // namespace varmello::sync
