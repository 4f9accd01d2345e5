#include "daemon/chat/notification_prefs.h"

#include "base/file_io.h"
#include "base/text.h"

namespace varmello::daemon {
namespace {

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

TalkNotificationPrefsDto load_talk_notification_prefs(const std::filesystem::path& directory) {
  auto text = base::read_file_limited(directory / std::string(kTalkNotifyPrefsFileName), 65536);
  if (!text) return {};
  auto prefs = base::json::read_json<TalkNotificationPrefsDto>(*text);
  if (!prefs) return {};
  return prefs->normalized();
}

base::Result<TalkNotificationPrefsDto> save_talk_notification_prefs(
    const std::filesystem::path& directory, const TalkNotificationPrefsDto& prefs) {
  TalkNotificationPrefsDto stored = prefs.normalized();
  std::error_code code;
  std::filesystem::create_directories(directory, code);
  const auto target = directory / std::string(kTalkNotifyPrefsFileName);
  auto written = base::write_file_atomic_via(target, directory / "talk_notify_prefs.json.tmp",
                                             base::json::to_json(stored));
  if (code || !written) return base::Error::io("Failed to write talk notification prefs");
  return stored;
}

}  // namespace varmello::daemon
