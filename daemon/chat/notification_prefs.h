#pragma once
// The chat notification preferences of "talk_notify_prefs.json" in the vault directory, as the
// service reads and writes them (the desktop shell reads the same file).

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "base/state_file.h"

namespace varmello::profile {
struct MurrowenAppSettings;
}  // namespace varmello::profile

namespace varmello::daemon {

struct AppState;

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

// The stored preferences, normalised, under base/state_file.h's rule: the defaults when the file
// is missing; a damaged file is set aside with a notice; one that cannot be read is an error.
base::Result<base::StateFileRead<TalkNotificationPrefsDto>> read_talk_notification_prefs(
    const std::filesystem::path& directory);
// The same, with the defaults (and a warning) when the file cannot be read.
TalkNotificationPrefsDto load_talk_notification_prefs(const std::filesystem::path& directory);

// Stores the normalised record (temporary "talk_notify_prefs.json.tmp" renamed over the file);
// refused while the file is there but cannot be read.
base::Result<TalkNotificationPrefsDto> save_talk_notification_prefs(
    const std::filesystem::path& directory, const TalkNotificationPrefsDto& prefs);

// Stores the record on the blocking pool and, once it is written, announces the stored record to
// the pages as "talk_notification_prefs_updated".
boost::asio::awaitable<base::Result<TalkNotificationPrefsDto>>
store_and_announce_talk_notification_prefs(AppState& state, TalkNotificationPrefsDto prefs);

// A save of the profile settings refreshes the chat's copy: the seven notification settings of
// the chat module's settings, normalised, are stored as above and announced to the pages as
// "talk_notification_prefs_updated". A failed write is logged and nothing is announced.
boost::asio::awaitable<void> sync_talk_notify_prefs_from_settings(
    AppState& state, profile::MurrowenAppSettings settings);

}  // namespace varmello::daemon
