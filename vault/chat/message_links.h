#pragma once
// The addresses in a chat message that the page loads: each attachment's download path and the
// sender's picture. A message from another machine carries whatever its sender wrote there, and
// the page puts the service's token beside a download path; so a record that arrives from
// elsewhere keeps only what the record's format allows, and nothing it names can send the page,
// or the token, to an address the sender chose.

#include <string>
#include <string_view>

#include "vault/chat/chat_records.h"

namespace varmello::vault {

// The service's own path of an attachment: "/api/talk/attachments/" followed by the id.
std::string talk_attachment_download_path(std::string_view attachment_id);

// 1 to 128 ASCII letters, digits, "-" or "_".
bool is_valid_attachment_id(std::string_view id);

// An "https://" address or an inline "data:image/" picture, 8 to 16,384 bytes either way.
bool is_usable_avatar_url(std::string_view url);

// Empties every attachment's download path that is not the service's path of that attachment
// (a valid id), and a sender picture that is not usable; true when anything was emptied.
bool keep_servable_links(TalkMessageDto& message);

}  // namespace varmello::vault
