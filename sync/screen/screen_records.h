#pragma once
// The records of remote screen viewing: a host's displays, a viewer's input event and the
// host's answer, where each display's picture lies in a multi-display capture answer, the
// host's permissions, and the frame entries the local API hands to the viewer's interface.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace varmello::sync {

struct RemoteDisplayInfo {
  std::uint32_t index = 0;  // counted from 1; capture and input requests address a display by it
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
VARMELLO_RECORD(RemoteDisplayInfo, JREQ(index), JREQ(display_id), JREQ(name), JREQ(x), JREQ(y),
                JREQ(width), JREQ(height), JREQ(pixel_width), JREQ(pixel_height), JREQ(is_main));

struct RemoteInputEvent {
  std::uint32_t display_index = 1;
  // "move", "click", "dblclick", "rightclick", "scroll", "text" or "key"
  std::string action;
  double x_pct = 0;  // percent of the display's width, 0 to 100
  double y_pct = 0;
  std::int32_t delta_y = 0;  // scroll steps, positive upwards
  std::string text;
  // "Enter", "Escape", "Tab", "Space", "Backspace", "Delete", "ArrowUp", "ArrowDown",
  // "ArrowLeft", "ArrowRight", one character, or another key name of the viewer's
  std::string key;
  std::vector<std::string> modifiers;  // of "cmd", "ctrl", "alt", "shift"

  friend bool operator==(const RemoteInputEvent&, const RemoteInputEvent&) = default;
};
VARMELLO_RECORD(RemoteInputEvent, JDEF(display_index), JDEF(action), JDEF(x_pct), JDEF(y_pct),
                JDEF(delta_y), JDEF(text), JDEF(key), JDEF(modifiers));

struct RemoteInputResult {
  bool ok = false;
  bool needs_accessibility = false;
  std::string detail;

  friend bool operator==(const RemoteInputResult&, const RemoteInputResult&) = default;
};
VARMELLO_RECORD(RemoteInputResult, JREQ(ok), JREQ(needs_accessibility), JREQ(detail));

struct RemoteThumbMeta {
  RemoteDisplayInfo display;
  std::uint64_t byte_offset = 0;  // where this display's JPEG starts in the answer's payload
  std::uint64_t byte_len = 0;     // 0 when the capture failed
  std::uint64_t capture_ms = 0;
  std::string error;

  friend bool operator==(const RemoteThumbMeta&, const RemoteThumbMeta&) = default;
};
VARMELLO_RECORD(RemoteThumbMeta, JREQ(display), JREQ(byte_offset), JREQ(byte_len), JREQ(capture_ms),
                JDEF(error));

// Whether this machine may be captured and may have input injected. Not serialised itself.
struct HostPermissionStatus {
  bool screen_recording = false;
  bool accessibility = false;

  friend bool operator==(const HostPermissionStatus&, const HostPermissionStatus&) = default;
};

std::ostream& operator<<(std::ostream& out, const RemoteDisplayInfo& display);
std::ostream& operator<<(std::ostream& out, const RemoteInputEvent& event);
std::ostream& operator<<(std::ostream& out, const RemoteInputResult& result);
std::ostream& operator<<(std::ostream& out, const RemoteThumbMeta& thumb);

// One display of this machine's multi-display capture: its JPEG or why it failed.
struct DisplayCapture {
  RemoteDisplayInfo display;
  std::variant<std::vector<std::uint8_t>, std::string> jpeg_or_error;
  std::uint64_t capture_ms = 0;
};

// The frame entry of one display for the viewer: {"capture_ms", "data_url", "display",
// "error"} with every key, nested ones too, sorted. "data_url" is "data:image/jpeg;base64,"
// and the picture, or empty without one.
base::json::Value frame_entry_from_thumb(const RemoteThumbMeta& thumb,
                                         std::span<const std::uint8_t> payload);
base::json::Value frame_entry_from_capture(const DisplayCapture& capture);
// A peer's metas in order; once the pictures taken hold the payload's bytes, a meta naming more
// gets no picture (a peer sends each picture once).
std::vector<base::json::Value> frame_entries_from_thumbs(const std::vector<RemoteThumbMeta>& thumbs,
                                                         std::span<const std::uint8_t> payload);
std::vector<base::json::Value> frame_entries_from_captures(
    const std::vector<DisplayCapture>& captures);

}  // namespace varmello::sync
