#include "chat/sender_claims.h"

#include "base/log.h"
#include "base/text.h"
#include "vault/chat/message_links.h"

namespace varmello::chat {

bool names_another_sender_device(const vault::TalkMessageDto& message,
                                 std::string_view connection_node) {
  if (connection_node.empty()) return false;
  const std::string_view named = base::trim_white_space(message.sender_device_id);
  return !named.empty() && named != connection_node;
}

bool take_in_remote_message(vault::TalkMessageDto& message, bool account_proven) {
  vault::keep_servable_links(message);
  if (account_proven || !message.sender_verified) return false;
  message.sender_verified = false;
  return true;
}

void take_in_peer_info(TalkPeerInfoDto& info, bool account_proven) {
  if (!account_proven) info.verified = false;
}

void log_unproven_verified_mark(const vault::TalkMessageDto& message, std::string_view road) {
  base::log_info(
      "Chat message from another machine stored as unverified: the road that brought "
      "it did not prove the sender's account",
      {{"message_id", message.id}, {"from", road}});
}

}  // namespace varmello::chat
