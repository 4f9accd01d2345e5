#pragma once
// The guest call page: one HTML document with inline style and script; "__ROOM_JSON__" stands
// where its script defines the room label.

#include <string_view>

namespace varmello::chat {

extern const std::string_view kGuestCallPage;

}  // namespace varmello::chat
