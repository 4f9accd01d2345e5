/*
 * Keeps the chat messages waiting for the bubble and the channel now on view, and turns a message
 * into a desktop notification. The queue and the view state each guard their data with their own
 * mutex, taken inside every method. A notification's text is chosen by
 * format_desktop_notification; the sending path then cleans it, builds the notify-send request and
 * runs it on a detached thread. The remaining functions report overlay abilities and visibility as
 * JSON.
 */
#include "shell/talk_overlay.h"

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/page_language.h"
#include "base/process.h"
#include "base/text.h"
#include "shell/identifiers.h"
#include "shell/notification_server.h"

namespace varmello::shell {

namespace {

// Gives empty text for a non-object, a missing key or a value that isn't a string, so callers need
// only a blank check.
std::string text_field(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

bool is_text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return false;
  auto found = object.find(key);
  return found != object.end() && found->is_string();
}

// The first `limit` Unicode scalar values of valid UTF-8 text, and whether there were more.
std::pair<std::string, bool> first_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes look like 10xxxxxx; any other byte starts a character. The cut
    // therefore falls before a lead byte and never splits one: "aé" with limit 1 gives "a" and
    // true, with limit 2 the whole text and false.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == limit) return {std::string(text.substr(0, i)), true};
      ++count;
    }
  }
  return {std::string(text), false};
}

}  // namespace

nlohmann::ordered_json PendingBubbleMsg::to_json() const {
  return {{"id", id},
          {"channel_id", channel_id},
          {"channel_name", channel_name},
          {"sender", sender},
          {"body", body},
          {"created_at_ms", created_at_ms}};
}

// A message whose id is already queued is ignored and the earlier copy stays. Messages without an
// id are never treated as duplicates. Over the limit, the oldest go first; an id that has left the
// queue can be queued again.
void PendingTalkBubblesState::push(PendingBubbleMsg message) {
  std::lock_guard lock(mutex_);
  if (!message.id.empty()) {
    for (const auto& queued : queue_) {
      if (queued.id == message.id) return;
    }
  }
  queue_.push_back(std::move(message));
  while (queue_.size() > kPendingBubbleLimit) queue_.pop_front();
}

// Returns a copy, so the caller can walk it without the lock while other threads push.
std::vector<PendingBubbleMsg> PendingTalkBubblesState::snapshot() const {
  std::lock_guard lock(mutex_);
  return {queue_.begin(), queue_.end()};
}

void PendingTalkBubblesState::clear(const std::optional<std::string>& channel_id) {
  // A missing or blank id empties the whole queue. This branch runs before the lock is taken
  // because remove_channel() takes the same mutex itself.
  if (channel_id && !is_blank(*channel_id)) {
    remove_channel(std::string(base::trim_white_space(*channel_id)));
    return;
  }
  std::lock_guard lock(mutex_);
  queue_.clear();
}

void PendingTalkBubblesState::remove_channel(const std::string& channel_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(queue_, [&](const PendingBubbleMsg& m) { return m.channel_id == channel_id; });
}

void TalkActiveViewState::set(bool active, const std::optional<std::string>& channel_id) {
  std::lock_guard lock(mutex_);
  active_ = active;
  if (channel_id && !is_blank(*channel_id)) {
    channel_id_ = *channel_id;
  } else {
    channel_id_.reset();
  }
}

// False while no channel is recorded, even if the view is active. The comparison is exact, and
// set() stores the id untrimmed.
bool TalkActiveViewState::shows(const std::string& channel_id) const {
  std::lock_guard lock(mutex_);
  return active_ && channel_id_ && *channel_id_ == channel_id;
}

// The notification's own texts.
constexpr base::PageText kEncryptedMessage{
    .en = "New encrypted message received",
    .hu = "Új titkosított üzenet érkezett",
    .de = "Neue verschlüsselte Nachricht erhalten",
    .es = "Nuevo mensaje cifrado recibido",
    .ro = "Mesaj criptat nou primit",
    .sk = "Prijatá nová šifrovaná správa",
    .sr = "Primljena je nova šifrovana poruka",
    .tr = "Yeni şifreli ileti alındı",
};
constexpr base::PageText kMessageInRoom{
    .en = "New message in the room",
    .hu = "Új üzenet a szobában",
    .de = "Neue Nachricht im Raum",
    .es = "Nuevo mensaje en la sala",
    .ro = "Mesaj nou în cameră",
    .sk = "Nová správa v miestnosti",
    .sr = "Nova poruka u sobi",
    .tr = "Odada yeni ileti",
};
constexpr base::PageText kNewMessage{
    .en = "New message",
    .hu = "Új üzenet",
    .de = "Neue Nachricht",
    .es = "Nuevo mensaje",
    .ro = "Mesaj nou",
    .sk = "Nová správa",
    .sr = "Nova poruka",
    .tr = "Yeni ileti",
};

// Expects an already normalised preview: any value other than "hidden" and "sender_only" shows the
// message text. A sender " Ana " in channel "dev" gives the title "Ana · #dev"; a blank sender
// becomes "Murrowen", and a blank channel name leaves the sender alone.
NotificationText format_desktop_notification(const nlohmann::json& message,
                                             const std::string& channel_name,
                                             const std::string& preview,
                                             std::string_view language) {
  // Returns before the message is read, so neither sender, channel nor text can reach a hidden
  // notification.
  if (preview == "hidden")
    return {"Quendrial Murrowen", std::string(kEncryptedMessage.in(language))};
  std::string sender = text_field(message, "sender");
  sender = is_blank(sender) ? "Murrowen" : std::string(base::trim_white_space(sender));
  NotificationText out;
  out.title = is_blank(channel_name)
                  ? sender
                  : sender + " · #" + std::string(base::trim_white_space(channel_name));
  if (preview == "sender_only") {
    out.body = std::string(kMessageInRoom.in(language));
    return out;
  }
  std::string text;
  std::string translated = text_field(message, "translated_body");
  // A translation wins over the original body unless it is missing or blank.
  if (is_text(message, "translated_body") && !is_blank(translated)) {
    text = translated;
  } else {
    text = text_field(message, "body");
  }
  std::string trimmed(base::trim_white_space(text));
  if (!trimmed.empty()) {
    // Exactly 140 characters pass unchanged; 141 become the first 140 plus "…".
    auto [head, longer] = first_characters(trimmed, 140);
    out.body = longer ? head + "…" : head;
    return out;
  }
  // Reached only when the text is blank: the attachment's name stands in for it, and the general
  // text when there is none.
  std::string attachment = text_field(message, "attachment_name");
  out.body = !is_blank(attachment) ? "📎 " + attachment : std::string(kNewMessage.in(language));
  return out;
}

std::string clean_notification_text(const std::string& text) {
  // Repairing the encoding first lets the loop below treat 0xC2 as the start of a two-byte
  // character.
  std::string valid = base::lossy_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    auto byte = static_cast<unsigned char>(valid[i]);
    // Control characters, line breaks and tabs included, become spaces, so words on separate lines
    // don't run together. Bytes of longer characters are 0x80 or above and don't match.
    if (byte < 32 || byte == 127) {
      out.push_back(' ');
    } else if (byte == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      out.push_back(' ');  // U+0080..U+009F
      // Skips the second byte, so the pair C2 85 yields one space and no stray continuation byte.
      ++i;
    } else {
      out.push_back(valid[i]);
    }
  }
  // Trimming comes last because replaced control characters may have left spaces at the ends.
  return std::string(base::trim_white_space(out));
}

std::vector<std::string> notify_send_arguments(const std::string& title, const std::string& body,
                                               bool body_is_markup) {
  std::string shown_body = clean_notification_text(body);
  if (body_is_markup) shown_body = base::escape_markup_text(shown_body);
  // The "--" ends the options, so a title or body beginning with "-" is taken as text. Only the
  // body is ever escaped for markup.
  return {"-a",
          "Quendrial Zozuz",
          "-i",
          "dialog-information",
          "--",
          clean_notification_text(title),
          std::move(shown_body)};
}

base::ProcessRequest native_notification_request(const std::string& title, const std::string& body,
                                                 bool body_is_markup) {
  base::ProcessRequest request{.program = "notify-send",
                               .args = notify_send_arguments(title, body, body_is_markup)};
  request.timeout = std::chrono::seconds(30);
  return request;
}

void send_native_notification_impl(const std::string& title, const std::string& body,
                                   const std::optional<std::string>& channel_id, bool sound) {
  // The channel and the sound travel with the request; notify-send has no place for them.
  (void)channel_id;
  (void)sound;
  try {
    // The lambda copies title and body because the detached thread can outlive this call and the
    // caller's strings. The markup question and the process run both happen on that thread, and
    // the result is dropped, so the caller learns nothing of a failure.
    std::thread([title, body] {
      (void)base::run_process(
          native_notification_request(title, body, notification_body_is_markup()));
    }).detach();
  } catch (const std::system_error&) {
    // no thread: the notification is dropped
  }
}

nlohmann::ordered_json talk_overlay_capabilities() {
  bool wayland = false;
  const char* session = std::getenv("XDG_SESSION_TYPE");
  // The session type is compared without regard to case. If it is unset or something else, the
  // mere presence of WAYLAND_DISPLAY decides, even with an empty value.
  if (session != nullptr && ::strcasecmp(session, "wayland") == 0) {
    wayland = true;
  } else {
    wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  }
  return {{"platform", "linux"},
          {"supports_floating_bubble", true},
          {"supports_native_push", true},
          {"wayland_limited", wayland},
          {"macos_floating_dock", false}};
}

nlohmann::ordered_json talk_overlay_visibility(bool bubble_visible, bool popover_visible) {
  return {{"bubble_visible", bubble_visible}, {"popover_visible", popover_visible}};
}

}  // namespace varmello::shell
