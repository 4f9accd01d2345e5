#pragma once
// The chat overlay's shared state (the pending-bubble queue and the view the page reports as
// open), its records, the text of a desktop notification for a chat message, and sending
// notifications with `notify-send`.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"

namespace varmello::shell {

inline constexpr std::size_t kPendingBubbleLimit = 64;

struct PendingBubbleMsg {
  std::string id;
  std::string channel_id;
  std::string channel_name;
  std::string sender;
  std::string body;
  std::uint64_t created_at_ms = 0;
  nlohmann::ordered_json to_json() const;
};

// The queue of messages the bubble still has to show: oldest first, at most 64, no repeated
// non-empty id.
class PendingTalkBubblesState {
 public:
  void push(PendingBubbleMsg message);
  std::vector<PendingBubbleMsg> snapshot() const;
  // Removes the messages of the trimmed channel id; a missing or blank one empties the queue.
  void clear(const std::optional<std::string>& channel_id);
  void remove_channel(const std::string& channel_id);

 private:
  mutable std::mutex mutex_;
  std::deque<PendingBubbleMsg> queue_;
};

class TalkActiveViewState {
 public:
  // Stores `active` and the channel when it is not blank (untrimmed).
  void set(bool active, const std::optional<std::string>& channel_id);
  // Whether the view is active on exactly this channel (the window focus is the caller's test).
  bool shows(const std::string& channel_id) const;

 private:
  mutable std::mutex mutex_;
  bool active_ = false;
  std::optional<std::string> channel_id_;
};

struct NotificationText {
  std::string title;
  std::string body;
};
// The notification of a chat message; its own texts (for a hidden or sender-only preview, an
// empty message) in `language` (`shell_language`).
NotificationText format_desktop_notification(const nlohmann::json& message,
                                             const std::string& channel_name,
                                             const std::string& preview, std::string_view language);

// Control characters (U+0000..U+001F, U+007F..U+009F) become blanks, then the text is trimmed.
std::string clean_notification_text(const std::string& text);

// The argument vector of `notify-send` for a notification. The title and the body (a peer's
// name and message) follow "--", so that a text starting with "-" is shown, never taken for an
// option. Where the notification server reads the body as markup (`body_is_markup`), the body's
// "&", "<" and ">" are escaped, so that a message is shown as the peer wrote it and its tags
// (links, images) are never rendered; the title is always plain text.
std::vector<std::string> notify_send_arguments(const std::string& title, const std::string& body,
                                               bool body_is_markup = false);
// The `notify-send` run of a notification (30 s time-out).
base::ProcessRequest native_notification_request(const std::string& title, const std::string& body,
                                                 bool body_is_markup = false);
// Runs `notify-send` on a detached thread and returns at once; nothing is reported. The thread
// first asks the session's notification server whether it reads the body as markup.
void send_native_notification_impl(const std::string& title, const std::string& body,
                                   const std::optional<std::string>& channel_id, bool sound);

// {"platform", "supports_floating_bubble", "supports_native_push", "wayland_limited",
// "macos_floating_dock"} from the environment.
nlohmann::ordered_json talk_overlay_capabilities();

// {"bubble_visible", "popover_visible"}.
nlohmann::ordered_json talk_overlay_visibility(bool bubble_visible, bool popover_visible);

}  // namespace varmello::shell
