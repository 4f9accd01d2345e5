#pragma once
// The guest call page: one HTML document with inline style and script; "__ROOM_JSON__" stands
// where its script defines the room label.

#include <string>
#include <string_view>

namespace varmello::chat {

// The page in `language` (`base::page_language` of the browser's Accept-Language).
std::string guest_call_page(std::string_view language);

}  // namespace varmello::chat
