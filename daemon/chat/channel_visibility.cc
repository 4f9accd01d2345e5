/*
 * Decides whether an identity may see a stored room, by running through a chain of tests that ends
 * at the first one that settles the matter. Rooms that are not private pass early; for the rest,
 * the creator is compared first and then the people and machines the room names. Names are
 * compared twice, once as folded text and once as machine keys, so that "Studio" and "studio.lan"
 * meet. Nothing is kept between calls: the result depends only on the channel and the identity
 * passed in.
 */
#include "daemon/chat/channel_visibility.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_value_nlohmann.h"
#include "base/text.h"

namespace varmello::daemon {
namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }
std::string folded(std::string_view text) {
  return base::ascii_lowercase(base::trim_white_space(text));
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Candidates must already be trimmed, lower-cased and not empty, since they are compared directly
// with the folded entry. For the entry "studio.lan" and the candidate "studio" the texts differ,
// but both machine keys are "studio", so they match.
bool entry_matches(std::string_view entry, const std::vector<std::string>& candidates) {
  const std::string entry_text = folded(entry);
  const std::string entry_key = normalize_machine_key(entry);
  for (const std::string& candidate : candidates) {
    if (candidate == entry_text) return true;
    // An entry such as ".home" has an empty key. Without this guard it would match any candidate
    // whose key is empty too.
    if (!entry_key.empty() && normalize_machine_key(candidate) == entry_key) return true;
  }
  return false;
}

}  // namespace

std::string normalize_machine_key(std::string_view text) {
  std::string key = folded(text);
  for (std::string_view suffix : {".localdomain", ".local", ".lan", ".home"}) {
    // Stops after the first suffix removed, so "a.lan.local" becomes "a.lan" and not "a".
    if (key.ends_with(suffix)) {
      key.resize(key.size() - suffix.size());
      break;
    }
  }
  std::string out;
  bool pending_space = false;
  for (char c : key) {
    if (is_white(c)) {
      // A space is only noted here and written when another character follows. White space at the
      // start or left over at the end, as in "box .local", therefore never reaches the key.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

bool can_identity_view_channel(const vault::TalkChannelDto& channel,
                               const LocalTalkIdentity& identity) {
  const std::string target_type = trimmed(channel.target_type);
  // An empty target type counts as a room. The comparison is case-sensitive, so "Room" is taken as
  // something other than a room and is shown.
  if (!target_type.empty() && target_type != "room") return true;

  const nlohmann::json meta = base::json::value_to_nlohmann(channel.target_meta);
  const bool meta_object = meta.is_object();
  bool is_private = trimmed(channel.visibility) == "private";
  // The metadata can make a room private even when its own field says otherwise, but it cannot
  // make a private room public.
  if (!is_private && meta_object) {
    auto entry = meta.find("visibility");
    is_private = entry != meta.end() && entry->is_string() &&
                 base::ascii_lowercase(entry->get<std::string>()) == "private";
  }
  if (!is_private) return true;

  // Stays null unless the metadata holds an array under "member_ids"; it points into meta, which
  // lives to the end of the function.
  const nlohmann::json* member_ids = nullptr;
  if (meta_object) {
    auto entry = meta.find("member_ids");
    if (entry != meta.end() && entry->is_array()) member_ids = &*entry;
  }
  // Only the size of the list counts here. With member_ids [1,2] the room does name members,
  // though no number can match anyone, so it stays hidden from all but its creator.
  if (channel.participants.empty() && (member_ids == nullptr || member_ids->empty())) return true;

  const std::string account = trimmed(identity.quendrial_id);
  // An empty account must not be compared, or a user without one would count as the creator of
  // each room whose creator is blank. The machine test below has the same guard.
  if (!account.empty() &&
      base::ascii_lowercase(account) == base::ascii_lowercase(trimmed(channel.created_by_sub))) {
    return true;
  }
  const std::string machine = normalize_machine_key(identity.device_name);
  if (!machine.empty() && machine == normalize_machine_key(channel.created_by_device)) return true;

  const std::string email = trimmed(identity.email);
  const auto at = email.find('@');
  std::vector<std::string> candidates;
  for (std::string_view value :
       {std::string_view(account), std::string_view(email),
        base::trim_white_space(identity.display_name), base::trim_white_space(identity.device_id),
        base::trim_white_space(identity.device_name),
        at == std::string::npos ? std::string_view() : std::string_view(email).substr(0, at)}) {
    if (!value.empty()) candidates.push_back(base::ascii_lowercase(value));
  }
  for (const std::string& participant : channel.participants) {
    if (entry_matches(participant, candidates)) return true;
  }
  if (member_ids != nullptr) {
    for (const nlohmann::json& member : *member_ids) {
      if (member.is_string() && entry_matches(member.get<std::string>(), candidates)) return true;
    }
  }
  return false;
}

boost::asio::awaitable<std::function<bool(const vault::TalkChannelDto&)>>
chat_rooms_shown_to_local_user(AppState& state) {
  // The returned function owns this identity and can be called after state has changed. It keeps
  // judging by the identity as it was now, so ask again to pick up a new one.
  LocalTalkIdentity identity = co_await resolve_local_identity(state);
  co_return [identity = std::move(identity)](const vault::TalkChannelDto& channel) {
    return can_identity_view_channel(channel, identity);
  };
}

}  // namespace varmello::daemon
