#pragma once
// The local screen host the serving side calls: display list, captures and input. Every
// operation is synchronous (the node runs them on the blocking pool) and may run on several
// threads at once.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "sync/remote/screen_records.h"

namespace varmello::sync {

// One display of a multi-display capture: its JPEG bytes or why it failed.
struct DisplayCapture {
  RemoteDisplayInfo display;
  std::variant<std::vector<std::uint8_t>, std::string> jpeg_or_error;
  std::uint64_t capture_ms = 0;
};

class RemoteHostBackend {
 public:
  virtual ~RemoteHostBackend() = default;
  virtual std::vector<RemoteDisplayInfo> list_displays() = 0;
  virtual base::Result<std::vector<std::uint8_t>> capture_display(std::uint32_t display_index,
                                                                  std::uint32_t max_width) = 0;
  virtual std::vector<DisplayCapture> capture_all_displays(std::uint32_t max_width) = 0;
  virtual RemoteInputResult send_input(const RemoteInputEvent& event) = 0;
};

}  // namespace varmello::sync
