/*
 * Holds what a message or a peer says about its sender against what the connection proved. The
 * comparisons only answer yes or no; the take_in functions change the record in place, so they
 * have to run before it is stored or shown.
 */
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

namespace {

bool same_account_field(std::string_view named, std::string_view own) {
  return base::unicode_lowercase(base::trim_white_space(named)) ==
         base::unicode_lowercase(base::trim_white_space(own));
}

}  // namespace

bool names_only_own_account(const vault::TalkMessageDto& message, const MeshIdentity& own) {
  const bool names_id = !base::trim_white_space(message.sender_quendrial_id).empty();
  const bool names_email = !base::trim_white_space(message.sender_email).empty();
  // A message that names no account passes only as a system notice, and the type is compared with
  // its case.
  if (!names_id && !names_email) return base::trim_white_space(message.sender_type) == "system";
  if (names_id && !same_account_field(message.sender_quendrial_id, own.quendrial_id)) return false;
  // Each named field must match on its own: the right account id with a foreign e-mail fails. A
  // blank field is not held against the message.
  return !names_email || same_account_field(message.sender_email, own.email);
}

bool take_in_remote_message(vault::TalkMessageDto& message, bool account_proven) {
  // Links are cut down whatever the proof, so this stays ahead of the early return.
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
