#pragma once
// The local screen host as the peer node's serving side sees it: display list, captures and
// input. Every operation is synchronous (the node runs them on the blocking pool) and may run
// on several threads at once. NativeRemoteHostBackend (local_screen_host.h) is the machine's
// own; tests put their own in its place.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "sync/screen/screen_records.h"

namespace varmello::sync {

class RemoteHostBackend {
 public:
  virtual ~RemoteHostBackend() = default;
  // The displays; an error (never an invented display) when none can be found.
  virtual base::Result<std::vector<RemoteDisplayInfo>> list_displays() = 0;
  // The JPEG of one display, at most `max_width` pixels wide (0: full size).
  virtual base::Result<std::vector<std::uint8_t>> capture_display(std::uint32_t display_index,
                                                                  std::uint32_t max_width) = 0;
  // Every display, in display-list order; a failed display carries its error text.
  virtual std::vector<DisplayCapture> capture_all_displays(std::uint32_t max_width) = 0;
  // `ok` only when the event was really injected.
  virtual RemoteInputResult send_input(const RemoteInputEvent& event) = 0;
};

}  // namespace varmello::sync
