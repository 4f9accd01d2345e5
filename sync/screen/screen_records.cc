#include "sync/screen/screen_records.h"

#include <limits>
#include <ostream>

#include "base/encoding.h"

namespace varmello::sync {
namespace {

constexpr std::string_view kDataUrlPrefix = "data:image/jpeg;base64,";

// The frame entry as declared; written through a free-form value, which sorts every key.
struct FrameEntry {
  std::uint64_t capture_ms = 0;
  std::string data_url;
  RemoteDisplayInfo display;
  std::string error;
};
VARMELLO_RECORD(FrameEntry, JREQ(capture_ms), JREQ(data_url), JREQ(display), JREQ(error));

base::json::Value sorted(const FrameEntry& entry) {
  base::json::Value value;
  // The text comes from our own writer, so it always parses.
  (void)base::json::Value::parse(base::json::to_json(entry), value);
  return value;
}

std::string data_url(std::span<const std::uint8_t> jpeg) {
  return std::string(kDataUrlPrefix) + base::base64_encode(jpeg);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const RemoteDisplayInfo& display) {
  return out << base::json::to_json(display);
}
std::ostream& operator<<(std::ostream& out, const RemoteInputEvent& event) {
  return out << base::json::to_json(event);
}
std::ostream& operator<<(std::ostream& out, const RemoteInputResult& result) {
  return out << base::json::to_json(result);
}
std::ostream& operator<<(std::ostream& out, const RemoteThumbMeta& thumb) {
  return out << base::json::to_json(thumb);
}

base::json::Value frame_entry_from_thumb(const RemoteThumbMeta& thumb,
                                         std::span<const std::uint8_t> payload) {
  FrameEntry entry{thumb.capture_ms, "", thumb.display, thumb.error};
  std::uint64_t end = thumb.byte_offset > std::numeric_limits<std::uint64_t>::max() - thumb.byte_len
                          ? std::numeric_limits<std::uint64_t>::max()
                          : thumb.byte_offset + thumb.byte_len;
  if (thumb.byte_len != 0 && end <= payload.size()) {
    entry.data_url = data_url(payload.subspan(thumb.byte_offset, thumb.byte_len));
  }
  return sorted(entry);
}

base::json::Value frame_entry_from_capture(const DisplayCapture& capture) {
  FrameEntry entry{capture.capture_ms, "", capture.display, ""};
  if (const auto* jpeg = std::get_if<std::vector<std::uint8_t>>(&capture.jpeg_or_error)) {
    entry.data_url = data_url(*jpeg);
  } else {
    entry.error = std::get<std::string>(capture.jpeg_or_error);
  }
  return sorted(entry);
}

std::vector<base::json::Value> frame_entries_from_thumbs(const std::vector<RemoteThumbMeta>& thumbs,
                                                         std::span<const std::uint8_t> payload) {
  std::vector<base::json::Value> entries;
  entries.reserve(thumbs.size());
  // A peer appends each picture to the payload once, so its pictures together hold at most the
  // payload's bytes. Metas that name bytes beyond that budget (the same bytes again and again)
  // get no picture: otherwise a few kilobytes of metas over one large picture would be encoded
  // into an answer of gigabytes.
  std::uint64_t budget = payload.size();
  for (const auto& thumb : thumbs) {
    if (thumb.byte_len > budget) {
      RemoteThumbMeta without_picture = thumb;
      without_picture.byte_len = 0;
      entries.push_back(frame_entry_from_thumb(without_picture, payload));
      continue;
    }
    entries.push_back(frame_entry_from_thumb(thumb, payload));
    const std::uint64_t end = thumb.byte_offset > payload.size() - thumb.byte_len
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : thumb.byte_offset + thumb.byte_len;
    if (end <= payload.size()) budget -= thumb.byte_len;
  }
  return entries;
}

std::vector<base::json::Value> frame_entries_from_captures(
    const std::vector<DisplayCapture>& captures) {
  std::vector<base::json::Value> entries;
  entries.reserve(captures.size());
  for (const auto& capture : captures) entries.push_back(frame_entry_from_capture(capture));
  return entries;
}

}  // namespace varmello::sync
