#pragma once
// The chat notification preferences of "talk_notify_prefs.json" in the vault directory, as the
// service reads and writes them (the desktop shell reads the same file).

#include <filesystem>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace varmello::daemon {

struct TalkNotificationPrefsDto {
  bool notify_enabled = true;
  bool bubble_enabled = true;
  std::string notify_scope = "all";
  std::string notify_preview = "sender_and_body";
  bool notify_sound = true;
  bool notify_dnd = false;
  bool android_bg_service = true;

  // "dm"/"mentions" to "direct_mentions", "off" to "none", else "all"; "sender" to
  // "sender_only", "private"/"zk" to "hidden", else "sender_and_body".
  TalkNotificationPrefsDto normalized() const;
  friend bool operator==(const TalkNotificationPrefsDto&,
                         const TalkNotificationPrefsDto&) = default;
};
VARMELLO_RECORD(TalkNotificationPrefsDto, JDEF(notify_enabled), JDEF(bubble_enabled),
                JDEF(notify_scope), JDEF(notify_preview), JDEF(notify_sound), JDEF(notify_dnd),
                JDEF(android_bg_service));

inline constexpr std::string_view kTalkNotifyPrefsFileName = "talk_notify_prefs.json";

// The stored preferences, normalised; the defaults when the file is missing or unreadable.
TalkNotificationPrefsDto load_talk_notification_prefs(const std::filesystem::path& directory);

// Stores the normalised record (temporary "talk_notify_prefs.json.tmp" renamed over the file).
base::Result<TalkNotificationPrefsDto> save_talk_notification_prefs(
    const std::filesystem::path& directory, const TalkNotificationPrefsDto& prefs);

}  // namespace varmello::daemon
