#include "daemon/chat/notification_prefs.h"

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "daemon/chat/chat_events.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "profile/module_settings.h"

namespace varmello::daemon {
namespace {

constexpr std::size_t kMaxPrefsBytes = 65536;

std::string folded(std::string_view text) {
  return base::ascii_lowercase(base::trim_white_space(text));
}

}  // namespace

TalkNotificationPrefsDto TalkNotificationPrefsDto::normalized() const {
  TalkNotificationPrefsDto copy = *this;
  const std::string scope = folded(notify_scope);
  if (scope == "dm" || scope == "mentions" || scope == "direct_mentions") {
    copy.notify_scope = "direct_mentions";
  } else if (scope == "off" || scope == "none") {
    copy.notify_scope = "none";
  } else {
    copy.notify_scope = "all";
  }
  const std::string preview = folded(notify_preview);
  if (preview == "sender" || preview == "sender_only") {
    copy.notify_preview = "sender_only";
  } else if (preview == "hidden" || preview == "private" || preview == "zk") {
    copy.notify_preview = "hidden";
  } else {
    copy.notify_preview = "sender_and_body";
  }
  return copy;
}

base::Result<base::StateFileRead<TalkNotificationPrefsDto>> read_talk_notification_prefs(
    const std::filesystem::path& directory) {
  auto read = TRY(base::read_state_file<TalkNotificationPrefsDto>(
      directory / std::string(kTalkNotifyPrefsFileName), kMaxPrefsBytes));
  if (read.present) read.value = read.value.normalized();
  return read;
}

TalkNotificationPrefsDto load_talk_notification_prefs(const std::filesystem::path& directory) {
  auto read = read_talk_notification_prefs(directory);
  if (read) return std::move(read->value);
  base::log_warn("talk notification preferences not read; defaults apply meanwhile",
                 {{"error", read.error()}});
  return TalkNotificationPrefsDto{};
}

base::Result<TalkNotificationPrefsDto> save_talk_notification_prefs(
    const std::filesystem::path& directory, const TalkNotificationPrefsDto& prefs) {
  TalkNotificationPrefsDto stored = prefs.normalized();
  std::error_code code;
  std::filesystem::create_directories(directory, code);
  const auto target = directory / std::string(kTalkNotifyPrefsFileName);
  auto unknown =
      TRY(base::check_state_file_writable<TalkNotificationPrefsDto>(target, kMaxPrefsBytes));
  auto written = base::write_file_atomic_via(
      target, directory / "talk_notify_prefs.json.tmp",
      base::with_unknown_state_file_members(base::json::to_json(stored), unknown));
  if (code || !written) return base::Error::io("Failed to write talk notification prefs");
  return stored;
}

boost::asio::awaitable<base::Result<TalkNotificationPrefsDto>>
store_and_announce_talk_notification_prefs(AppState& state, TalkNotificationPrefsDto prefs) {
  auto work = [dir = state.vault_dir, prefs = std::move(prefs)] {
    return save_talk_notification_prefs(dir, prefs);
  };
  auto stored = co_await blocking_task(std::move(work));
  if (!stored) co_return base::Error::io(stored.error());
  if (!*stored) co_return std::move(*stored).error();
  emit_local_talk_event(state, "talk_notification_prefs_updated", base::json::to_json(**stored),
                        false, "");
  co_return std::move(**stored);
}

boost::asio::awaitable<void> sync_talk_notify_prefs_from_settings(
    AppState& state, profile::MurrowenAppSettings settings) {
  TalkNotificationPrefsDto prefs{.notify_enabled = settings.notify_enabled,
                                 .bubble_enabled = settings.bubble_enabled,
                                 .notify_scope = settings.notify_scope,
                                 .notify_preview = settings.notify_preview,
                                 .notify_sound = settings.notify_sound,
                                 .notify_dnd = settings.notify_dnd,
                                 .android_bg_service = settings.android_bg_service};
  auto stored = co_await store_and_announce_talk_notification_prefs(state, std::move(prefs));
  if (!stored) {
    base::log_warn("talk notification preferences not refreshed from the profile settings",
                   {{"error", stored.error().to_string()}});
  }
}

}  // namespace varmello::daemon
