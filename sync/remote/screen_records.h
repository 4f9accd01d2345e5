/*
 * Plain value structs hold a display's geometry, an input event, that event's outcome and a
 * picture's place in a shared payload, each followed by a VARMELLO_RECORD list that names its
 * fields.
 */
#pragma once
// The screen records the peer RPC carries: displays, input events and results, and where each
// display's picture lies in a multi-display capture's payload.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::sync {

// `index` is what capture_display_jpeg compares with the requested display number. `x` and `y` are
// signed because a desktop may place a display left of or above its origin.
struct RemoteDisplayInfo {
  std::uint32_t index = 0;
  std::uint32_t display_id = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  bool is_main = false;
  friend bool operator==(const RemoteDisplayInfo&, const RemoteDisplayInfo&) = default;
};
// The macro sees just the names listed here, while the defaulted operator== compares all members,
// so a new field has to be added in both places.
VARMELLO_RECORD(RemoteDisplayInfo, JREQ(index), JREQ(display_id), JREQ(name), JREQ(x), JREQ(y),
                JREQ(width), JREQ(height), JREQ(pixel_width), JREQ(pixel_height), JREQ(is_main));

struct RemoteInputEvent {
  std::uint32_t display_index = 1;
  std::string action;
  double x_pct = 0;
  double y_pct = 0;
  std::int32_t delta_y = 0;
  std::string text;
  std::string key;
  std::vector<std::string> modifiers;
  friend bool operator==(const RemoteInputEvent&, const RemoteInputEvent&) = default;
};
VARMELLO_RECORD(RemoteInputEvent, JDEF(display_index), JDEF(action), JDEF(x_pct), JDEF(y_pct),
                JDEF(delta_y), JDEF(text), JDEF(key), JDEF(modifiers));

struct RemoteInputResult {
  // Starts false, so a result nobody filled in reads as a failed injection.
  bool ok = false;
  bool needs_accessibility = false;
  std::string detail;
  friend bool operator==(const RemoteInputResult&, const RemoteInputResult&) = default;
};
VARMELLO_RECORD(RemoteInputResult, JREQ(ok), JREQ(needs_accessibility), JREQ(detail));

struct RemoteThumbMeta {
  RemoteDisplayInfo display;
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_len = 0;
  std::uint64_t capture_ms = 0;
  std::string error;
  friend bool operator==(const RemoteThumbMeta&, const RemoteThumbMeta&) = default;
};
VARMELLO_RECORD(RemoteThumbMeta, JREQ(display), JREQ(byte_offset), JREQ(byte_len), JREQ(capture_ms),
                JDEF(error));

}  // namespace varmello::sync
