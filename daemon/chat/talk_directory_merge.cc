/*
 * Folds sightings of machines and people from several sources into lists without repeats. Both
 * merge functions scan from the front and stop at the first match, so callers must add the source
 * whose id and name should stay first. Keys are trimmed or normalised for comparison, while the
 * stored text keeps its case.
 */
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/talk_directory_records.h"

#include "base/text.h"

namespace varmello::daemon {
namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }
bool blank(std::string_view text) { return base::trim_white_space(text).empty(); }
std::string lowered(std::string_view text) { return base::ascii_lowercase(text); }

// The part before the first "@" when the text has one that is not its first character.
std::optional<std::string> local_part(const std::string& text) {
  const std::size_t at = text.find('@');
  if (at == std::string::npos || at == 0) return std::nullopt;
  return text.substr(0, at);
}

// The key is the part before "@", taken from the e-mail if it has one, otherwise from the name,
// and failing that the whole name. Both "Dev7@host" and a plain "dev7" give "dev7".
std::string person_local_key(const std::string& email, const std::string& name) {
  if (auto part = local_part(email)) return lowered(*part);
  if (auto part = local_part(name)) return lowered(*part);
  return lowered(name);
}

void fill_blank(std::string& target, const std::string& offered) {
  if (blank(target) && !blank(offered)) target = offered;
}

}  // namespace

std::uint8_t transport_rank(std::string_view transport) {
  if (transport == "local") return 5;
  if (transport == "lan") return 4;
  if (transport == "quic") return 3;
  if (transport == "sync_mesh" || transport == "vpn_static") return 2;
  return 1;
}

bool merge_machine_entry(std::vector<TalkMachineEntryDto>& machines, TalkMachineEntryDto entry) {
  const std::string node_key = lowered(base::trim_white_space(entry.node_id));
  const std::string machine_key = normalize_machine_key(entry.name);
  TalkMachineEntryDto* row = nullptr;
  for (TalkMachineEntryDto& candidate : machines) {
    // Either key is enough, and position beats strength: a row matching by name at index 0 is
    // taken before one matching by node id at index 1. Empty keys are skipped, or all rows without
    // a node id would fall together.
    if ((!node_key.empty() && lowered(base::trim_white_space(candidate.node_id)) == node_key) ||
        (!machine_key.empty() && normalize_machine_key(candidate.name) == machine_key)) {
      row = &candidate;
      break;
    }
  }
  if (row == nullptr) {
    machines.push_back(std::move(entry));
    return true;
  }
  row->online = row->online || entry.online;
  row->authorized = row->authorized || entry.authorized;
  row->logged_in_verified = row->logged_in_verified || entry.logged_in_verified;
  // Only a strictly better rank replaces the transport. "offline" ranks 1 like any unlisted word,
  // so it never displaces another.
  if (transport_rank(entry.transport) > transport_rank(row->transport)) {
    row->transport = std::move(entry.transport);
  }
  fill_blank(row->node_id, entry.node_id);
  // "sync-peer" counts as no system at all: a real one replaces it, but it does not fill a blank.
  const bool row_os_weak = blank(row->os) || row->os == "sync-peer";
  const bool entry_os_real = !blank(entry.os) && entry.os != "sync-peer";
  if (row_os_weak && entry_os_real) row->os = std::move(entry.os);
  fill_blank(row->logged_in_user_name, entry.logged_in_user_name);
  fill_blank(row->logged_in_email, entry.logged_in_email);
  fill_blank(row->logged_in_quendrial_id, entry.logged_in_quendrial_id);
  row->last_seen_ms = std::max(row->last_seen_ms, entry.last_seen_ms);
  return false;
}

void merge_talk_user_entry(std::vector<TalkUserEntryDto>& users, const TalkUserSighting& person) {
  const std::string display = trimmed(person.display_name);
  std::string email = trimmed(person.email);
  const std::string account = trimmed(person.quendrial_id);
  // A display name holding "@" doubles as the e-mail when none is given, so the person can be
  // matched by address.
  if (email.empty() && display.find('@') != std::string::npos) email = display;
  const std::string name = !display.empty() ? display : email;
  const bool proper_name = !display.empty() && display.find('@') == std::string::npos;
  // Nothing identifies this person. With an account alone the merge goes on, but the name, e-mail
  // and local keys are empty, so only by_account can match.
  if (display.empty() && email.empty() && account.empty()) return;

  const std::string account_key = lowered(account);
  const std::string email_key = lowered(email);
  const std::string name_key = lowered(name);
  const std::string local_key = person_local_key(email, name);
  std::optional<std::string> device;
  if (person.device && !blank(*person.device)) device = trimmed(*person.device);

  TalkUserEntryDto* found = nullptr;
  for (TalkUserEntryDto& user : users) {
    const std::string user_email = trimmed(user.email);
    const std::string user_name = trimmed(user.display_name);
    const std::string user_account_key = lowered(trimmed(user.quendrial_id));
    const std::string user_email_key = lowered(user_email);
    const std::string user_name_key = lowered(user_name);
    const bool name_is_address = user_name.find('@') != std::string::npos;
    const bool by_account = !account_key.empty() && account_key == user_account_key;
    // The second half also catches an entry that shows the address as its name.
    const bool by_email =
        !email_key.empty() &&
        ((!user_email.empty() && email_key == user_email_key) ||
         ((!user_email.empty() || name_is_address) && email_key == user_name_key));
    const bool by_name =
        !name_key.empty() && (name_key == user_name_key || name_key == user_email_key);
    // The weakest test, so it asks for more: at least one side has an e-mail, and at least one is
    // verified or this machine's own person. A plain "dev7" joins a verified "dev7@host", but two
    // unverified people with those names stay apart.
    const bool by_local = !local_key.empty() &&
                          local_key == person_local_key(user_email, user_name) &&
                          (!email.empty() || !user_email.empty()) &&
                          (user.verified || user.is_self || person.verified || person.is_self);
    if (by_account || by_email || by_name || by_local) {
      found = &user;
      break;
    }
  }
  // The id is the strongest identifier known now: account, then e-mail, then name. It stays as it
  // is even if a later sighting brings an account.
  if (found == nullptr) {
    TalkUserEntryDto entry{
        .id = !account.empty() ? account
              : !email.empty() ? email
                               : name,
        .display_name = name,
        .email = email,
        .quendrial_id = account,
        .avatar_url = "",
        .verified = person.verified,
        .is_self = person.is_self,
        .online = person.online,
        .source = person.source,
        .role_tag = person.role_tag,
        .active_devices = {},
    };
    if (device) entry.active_devices.push_back(*device);
    users.push_back(std::move(entry));
    return;
  }
  // A real name replaces a blank one or an address, never another real name: "dev7@host" can
  // become "Dev Seven", but not the reverse.
  if (proper_name &&
      (blank(found->display_name) || found->display_name.find('@') != std::string::npos)) {
    found->display_name = display;
  }
  if (blank(found->email) && !email.empty()) found->email = email;
  if (blank(found->quendrial_id) && !account.empty()) found->quendrial_id = account;
  found->verified = found->verified || person.verified;
  found->is_self = found->is_self || person.is_self;
  found->online = found->online || person.online;
  if (device) {
    // Devices are compared by machine key, so two spellings with the same key are listed once, in
    // the spelling seen first.
    const std::string key = normalize_machine_key(*device);
    bool known = false;
    for (const std::string& seen : found->active_devices) {
      if (normalize_machine_key(seen) == key) known = true;
    }
    if (!known) found->active_devices.push_back(*device);
  }
}

}  // namespace varmello::daemon
