/*
 * Reads the chat notification settings from a JSON file and reduces their free-form words to a
 * fixed set. Loading is all or nothing: parsing, then a type check per field, then normalisation,
 * and a failure in the first two yields the untouched defaults instead of a half-filled object.
 */
#include "shell/talk_notification_prefs.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace varmello::shell {

namespace {

// Makes alias matching ignore case and surrounding white space: " DM " becomes "dm", which
// normalise() turns into "direct_mentions".
std::string normalised_key(const std::string& text) {
  return base::ascii_lowercase(base::trim_white_space(text));
}

// Reads one field; a value of the wrong type refuses the whole object.
template <typename T>
bool read_field(const nlohmann::json& object, const char* key, T& field) {
  auto found = object.find(key);
  // An absent key is no error: the field keeps the default it was constructed with. A key present
  // with null is refused, since null is neither boolean nor string.
  if (found == object.end()) return true;
  if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return false;
  } else {
    if (!found->is_string()) return false;
  }
  field = found->get<T>();
  return true;
}

}  // namespace

void TalkNotificationPrefsDto::normalise() {
  std::string scope = normalised_key(notify_scope);
  if (scope == "direct_mentions" || scope == "dm" || scope == "mentions") {
    notify_scope = "direct_mentions";
  } else if (scope == "none" || scope == "off") {
    notify_scope = "none";
  } else {
    // Unknown or empty words land here, so normalise() always leaves one of three values, and
    // running it again changes nothing.
    notify_scope = "all";
  }
  std::string preview = normalised_key(notify_preview);
  if (preview == "sender_only" || preview == "sender") {
    notify_preview = "sender_only";
  } else if (preview == "hidden" || preview == "zk" || preview == "private") {
    notify_preview = "hidden";
  } else {
    notify_preview = "sender_and_body";
  }
}

TalkNotificationPrefsDto load_talk_notification_prefs(const std::filesystem::path& directory) {
  TalkNotificationPrefsDto defaults;
  std::ifstream file(directory / "talk_notify_prefs.json", std::ios::binary);
  if (!file) return defaults;
  std::stringstream text;
  text << file.rdbuf();
  // With exceptions off, malformed text gives a discarded value, which the is_object() check then
  // turns into the defaults.
  nlohmann::json object = nlohmann::json::parse(text.str(), nullptr, false);
  if (!object.is_object()) return defaults;
  TalkNotificationPrefsDto prefs;
  bool valid = read_field(object, "notify_enabled", prefs.notify_enabled) &&
               read_field(object, "bubble_enabled", prefs.bubble_enabled) &&
               read_field(object, "notify_scope", prefs.notify_scope) &&
               read_field(object, "notify_preview", prefs.notify_preview) &&
               read_field(object, "notify_sound", prefs.notify_sound) &&
               read_field(object, "notify_dnd", prefs.notify_dnd) &&
               read_field(object, "android_bg_service", prefs.android_bg_service);
  // The chain stops at the first bad field, when earlier ones are already stored in prefs, so
  // defaults is returned instead.
  if (!valid) return defaults;
  prefs.normalise();
  return prefs;
}

}  // namespace varmello::shell
