#pragma once
// The user's chat notification preferences as the shell reads them: "talk_notify_prefs.json"
// in the vault folder, written by the chat hub's settings sync.

#include <filesystem>
#include <string>

namespace varmello::shell {

struct TalkNotificationPrefsDto {
  bool notify_enabled = true;
  bool bubble_enabled = true;
  std::string notify_scope = "all";
  std::string notify_preview = "sender_and_body";
  bool notify_sound = true;
  bool notify_dnd = false;
  bool android_bg_service = true;

  // Scope "direct_mentions" | "none" | "all" and preview "sender_only" | "hidden" |
  // "sender_and_body", from the aliases the chat hub accepts.
  void normalise();
};

// The normalised preferences of "talk_notify_prefs.json" in `directory`; the defaults when the
// file is missing, unreadable or not a preferences object. Never fails.
TalkNotificationPrefsDto load_talk_notification_prefs(const std::filesystem::path& directory);

}  // namespace varmello::shell
