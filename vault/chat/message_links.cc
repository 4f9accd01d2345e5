/*
 * Builds the download path of an attachment and uses the same function to check the paths in a
 * message, so the accepted form and the built form cannot drift apart. Links that fail are emptied
 * in place while the rest of the message stays.
 */
#include "vault/chat/message_links.h"

#include <algorithm>

#include "base/text.h"

namespace varmello::vault {
namespace {

constexpr std::string_view kAttachmentPathPrefix = "/api/talk/attachments/";

}  // namespace

std::string talk_attachment_download_path(std::string_view attachment_id) {
  return std::string(kAttachmentPathPrefix) + std::string(attachment_id);
}

bool is_valid_attachment_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return base::is_ascii_alnum(c) || c == '-' || c == '_'; });
}

bool is_usable_avatar_url(std::string_view url) {
  if (url.size() < 8 || url.size() > 16384) return false;
  return url.starts_with("https://") || (url.size() >= 11 && url.starts_with("data:image/"));
}

bool keep_servable_links(TalkMessageDto& message) {
  bool emptied = false;
  for (TalkAttachmentDto& attachment : message.attachments) {
    if (attachment.download_url.empty()) continue;
    // The id is checked as well as the path because the expected path is built from it: an id like
    // "../x" would otherwise match a path made from the same text.
    if (is_valid_attachment_id(attachment.id) &&
        attachment.download_url == talk_attachment_download_path(attachment.id)) {
      continue;
    }
    attachment.download_url.clear();
    emptied = true;
  }
  // A picture that is already empty is skipped, so it does not count as a change.
  if (!message.sender_avatar_url.empty() && !is_usable_avatar_url(message.sender_avatar_url)) {
    message.sender_avatar_url.clear();
    emptied = true;
  }
  return emptied;
}

}  // namespace varmello::vault
