/*
 * Turns one event text into a queue entry, a page event and, depending on preferences, a
 * notification and a bubble. Parsing comes first and rejects an unsuitable event without side
 * effects; the forwarder then drops repeated ids, delivers the message and only afterwards
 * consults the preferences. The set of seen ids is the state that changes from one event to the
 * next.
 */
#include "shell/event_forwarder.h"

#include "base/text.h"
#include "shell/identifiers.h"
#include "shell/shell_language.h"
#include "shell/talk_notification_prefs.h"

namespace varmello::shell {

namespace {

// The pointer refers into object and is valid only while that lives unchanged. A non-object has no
// members here, so a payload of the wrong type reads as empty instead of throwing.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Values are not converted: {"id": 7} counts as having no text id.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

std::optional<IncomingTalkMessage> read_incoming_talk_message(std::string_view event_text,
                                                              std::string_view own_identity) {
  nlohmann::json event = nlohmann::json::parse(event_text, nullptr, false);
  if (!event.is_object()) return std::nullopt;
  // An absent field compares unequal to the literal, so it is rejected like a wrong one.
  if (text_member(event, "room") != "talk:__all__") return std::nullopt;
  if (text_member(event, "type") != "talk_message") return std::nullopt;
  const nlohmann::json* payload = member(event, "payload");
  if (payload == nullptr) return std::nullopt;
  const nlohmann::json* incoming = member(event, "incoming");
  // Needs a real JSON true; 1 or "true" is rejected.
  if (incoming == nullptr || !incoming->is_boolean() || !incoming->get<bool>()) return std::nullopt;
  std::string device(
      base::trim_white_space(text_member(*payload, "sender_device_id").value_or("")));
  // Without the emptiness check, an unknown own identity would equal a missing sender id and the
  // message would be dropped.
  if (!own_identity.empty() && device == own_identity) return std::nullopt;

  IncomingTalkMessage message;
  message.payload = *payload;
  message.channel_name = text_member(event, "channel_name").value_or("");
  PendingBubbleMsg& pending = message.pending;
  pending.id = text_member(*payload, "id").value_or("");
  pending.channel_id = text_member(*payload, "channel_id").value_or("");
  pending.channel_name = message.channel_name;
  pending.sender = text_member(*payload, "sender").value_or("Murrowen");
  auto translated = text_member(*payload, "translated_body");
  // A blank translation falls back to the original body, so the bubble does not show an empty
  // text.
  if (translated && !is_blank(*translated)) {
    pending.body = *translated;
  } else {
    pending.body = text_member(*payload, "body").value_or("");
  }
  // The parser stores non-negative integers as unsigned, so 1700000000000 takes the first branch.
  // A value such as -5, 1.5 or "12" leaves the field at its initial value.
  const nlohmann::json* created = member(*payload, "created_at_ms");
  if (created != nullptr && created->is_number_unsigned()) {
    pending.created_at_ms = created->get<std::uint64_t>();
  } else if (created != nullptr && created->is_number_integer() && created->get<long long>() >= 0) {
    pending.created_at_ms = static_cast<std::uint64_t>(created->get<long long>());
  }
  return message;
}

bool message_mentions_user(const nlohmann::json& payload, std::string_view own_identity) {
  const nlohmann::json* direct = member(payload, "is_direct");
  // Decided before the identity is looked at, so a direct message counts even when own_identity is
  // empty.
  if (direct != nullptr && direct->is_boolean() && direct->get<bool>()) return true;
  const nlohmann::json* mentions = member(payload, "mentions");
  if (own_identity.empty() || mentions == nullptr || !mentions->is_array()) return false;
  for (const auto& entry : *mentions) {
    // Entries are trimmed but own_identity is not, so " ab " matches "ab", and case matters.
    if (entry.is_string() && base::trim_white_space(entry.get<std::string>()) == own_identity) {
      return true;
    }
  }
  return false;
}

// Keeps a reference to actions, which must outlive the forwarder.
TalkEventForwarder::TalkEventForwarder(ForwarderActions& actions, std::string own_identity,
                                       std::filesystem::path vault_dir)
    : actions_(actions), own_identity_(std::move(own_identity)), vault_dir_(std::move(vault_dir)) {}

void TalkEventForwarder::handle(std::string_view event_text) {
  auto message = read_incoming_talk_message(event_text, own_identity_);
  if (!message) return;
  const PendingBubbleMsg& pending = message->pending;
  // A message without an id cannot be recognised as a repeat and is handled each time.
  if (!pending.id.empty() && !seen_ids_.insert(pending.id).second) return;
  // Bounds the memory used: the 2001st distinct id empties the whole set, itself included.
  if (seen_ids_.size() > kSeenIdsLimit) seen_ids_.clear();

  std::string channel_id = pending.channel_id;
  // Queue and pages come before the preferences, so do-not-disturb silences the notification and
  // the bubble but loses no message.
  actions_.push_pending(pending);
  actions_.emit_incoming(message->payload);

  TalkNotificationPrefsDto prefs = load_talk_notification_prefs(vault_dir_);
  if (prefs.notify_dnd) return;
  bool viewed = actions_.is_channel_actively_viewed(channel_id);
  // "direct_mentions" notifies only for messages that mention the user (or come in a direct
  // conversation); "none" never; every other scope for every message.
  bool scope_allows =
      prefs.notify_scope == "all" || (prefs.notify_scope == "direct_mentions" &&
                                      message_mentions_user(message->payload, own_identity_));
  // scope_allows is true for "all", and for "direct_mentions" when the message qualifies; other
  // values leave it false. A channel being viewed raises no notification.
  if (prefs.notify_enabled && scope_allows && !viewed) {
    NotificationText text =
        format_desktop_notification(message->payload, message->channel_name, prefs.notify_preview,
                                    shell_language(std::nullopt));
    actions_.notify(text.title, text.body, channel_id, prefs.notify_sound);
  }
  // Independent of notify_enabled and the scope: a message that raised no notification can still
  // show the bubble.
  if (prefs.bubble_enabled && !viewed) actions_.show_bubble();
}

}  // namespace varmello::shell
