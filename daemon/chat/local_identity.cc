/*
 * Works out the local chat identity and writes it into messages and rooms before they are stored.
 * Resolving gathers the sources one after another, hands them to a builder that picks each field
 * by a fixed order of fallbacks, and then passes the name and verified flag to the peer node. The
 * stamping functions take a finished identity and change the request in place. Whether they
 * overwrite a caller's value or only fill a blank one differs by field.
 */
#include "daemon/chat/local_identity.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "auth/service.h"
#include "base/json_value_nlohmann.h"
#include "base/text.h"
#include "chat/attachment_store.h"
#include "daemon/chat/local_identity_sources.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/machine_label.h"
#include "daemon/core/sync_settings.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"
#include "sync/service/sync_service.h"
#include "vault/chat/message_links.h"
#include "vault/quendrial_auth.h"

namespace varmello::daemon {
namespace {

std::string trimmed_identity_text(std::string_view text) {
  return std::string(base::trim_white_space(text));
}
bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// Folds ASCII letters only: "PC" equals "pc", but "É" and "é" stay different.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return base::ascii_lowercase(a) == base::ascii_lowercase(b);
}

}  // namespace

std::string normalized_sync_key_hash(std::string_view key) {
  // The peer node's own derivation, so the hash here is the one it announces.
  return sync::sync_key_secret(key);
}

// Works from the sources alone, apart from one look at the file system for the sync folder. The
// order of the steps matters: the display name falls back on the e-mail and device name, the hash
// on the account id and e-mail, and the device id on the device name, so those must be set
// earlier.
LocalTalkIdentity build_local_identity(const LocalIdentitySources& sources) {
  LocalTalkIdentity identity;
  const auth::QuendrialUserProfile* user =
      sources.status && sources.status->user ? &*sources.status->user : nullptr;
  const sync::SyncDashboardDto* dashboard = sources.dashboard ? &*sources.dashboard : nullptr;
  identity.device_name = dashboard && !is_blank(dashboard->device_name)
                             ? trimmed_identity_text(dashboard->device_name)
                             : trimmed_identity_text(sources.machine_label);
  // The logged-in user's value wins unless blank; a blank or absent one gives way to the stored
  // login configuration.
  identity.quendrial_id =
      trimmed_identity_text(user && !is_blank(user->sub) ? user->sub : sources.stored.subject_id);
  identity.email = trimmed_identity_text(
      user && user->email && !is_blank(*user->email) ? *user->email : sources.stored.account_email);
  // The profile's name is shown as the profile holds it; the node announces it trimmed.
  if (user && user->name && !is_blank(*user->name)) {
    identity.display_name = *user->name;
  } else if (user && user->preferred_username && !is_blank(*user->preferred_username)) {
    identity.display_name = *user->preferred_username;
  } else if (user && user->email && !is_blank(*user->email)) {
    identity.display_name = *user->email;
  } else if (!identity.email.empty()) {
    // Reached when the login service gives no usable name or e-mail, so this e-mail comes from the
    // stored configuration.
    identity.display_name = identity.email;
  } else {
    identity.display_name = identity.device_name;
  }
  // An authenticated status is not enough: without an account id the identity stays unverified.
  identity.verified =
      sources.status && sources.status->authenticated && !identity.quendrial_id.empty();
  const std::string& hashed =
      !identity.quendrial_id.empty() ? identity.quendrial_id : identity.email;
  // The check keeps machines without an account from all sharing the hash of the empty text.
  if (!hashed.empty()) identity.account_hash = chat::sha256_hex(base::unicode_lowercase(hashed));
  if (dashboard) identity.sync_key_hash = normalized_sync_key_hash(dashboard->key);
  if (dashboard && !dashboard->sync_dir.empty()) {
    std::filesystem::path dir(dashboard->sync_dir);
    std::error_code error;
    // The error_code overload doesn't throw on an unreadable path; the folder is then simply left
    // unset.
    if (std::filesystem::is_directory(dir, error)) identity.sync_dir = std::move(dir);
  }
  identity.device_id = trimmed_identity_text(sources.node_id);
  // Without a peer node id the device name stands in, so both fields may hold the same text.
  if (identity.device_id.empty()) identity.device_id = identity.device_name;
  if (user && user->picture && vault::is_usable_avatar_url(trimmed_identity_text(*user->picture))) {
    identity.avatar_url = trimmed_identity_text(*user->picture);
  }
  identity.device_os = "linux x86_64";
  return identity;
}

boost::asio::awaitable<LocalTalkIdentity> resolve_local_identity(AppState& state) {
  LocalIdentitySources sources;
  auto task1 = [vault = state.vault.clone()]() mutable { return vault::get_quendrial_auth(vault); };
  auto config = co_await blocking_task(std::move(task1));
  // A failed read leaves the stored fields at their defaults and the resolving goes on.
  if (config) sources.stored = std::move(*config);
  if (state.auth) {
    auto asking = state.auth->status();
    sources.status = co_await std::move(asking);
  }
  if (state.sync) {
    // The settings only: the whole dashboard walks the sync folder, and the chat loop resolves
    // the identity every few seconds.
    auto reading = sync_settings_of(*state.sync);
    sources.dashboard = co_await std::move(reading);
  }
  if (state.remote_p2p) sources.node_id = state.remote_p2p->node_id();
  sources.machine_label = local_machine_label();
  LocalTalkIdentity identity = build_local_identity(sources);
  if (state.remote_p2p) {
    auto announcing =
        state.remote_p2p->update_identity_user(identity.display_name, identity.verified);
    co_await std::move(announcing);
  }
  co_return identity;
}

void stamp_outgoing_message_req(vault::CreateTalkMessageReq& request,
                                const LocalTalkIdentity& identity) {
  // The sending machine is this one, whatever the caller (a page, a LAN bridge session) names:
  // the id is what the other machines and this one's pages take as the sending machine.
  request.sender_device_id = identity.device_id;
  if (is_blank(request.sender_device_name)) request.sender_device_name = identity.device_name;
  if (is_blank(request.sender_device_os)) request.sender_device_os = identity.device_os;
  const std::string type = trimmed_identity_text(request.sender_type);
  // The comparison is exact after trimming: " agent " is accepted, while "Agent", a blank type or
  // an unknown one is stamped as a user below.
  if (type == "device" || type == "system" || type == "agent") {
    request.sender_type = type;
    request.sender_verified = false;
    if (type == "device" && is_blank(request.sender)) request.sender = identity.device_name;
    if (type == "agent" && is_blank(request.sender)) request.sender = "AI Agent";
    return;
  }
  request.sender_type = "user";
  request.sender_quendrial_id = identity.quendrial_id;
  request.sender_email = identity.email;
  request.sender_verified = identity.verified;
  if (is_blank(request.sender_avatar_url) && !identity.avatar_url.empty()) {
    request.sender_avatar_url = identity.avatar_url;
  }
  // A verified user can't write under another name: with display name "Béla", a request naming
  // "Anna" goes out as "Béla". Unverified, "Anna" is kept and only a blank sender is filled.
  if (identity.verified || is_blank(request.sender)) request.sender = identity.display_name;
}

void stamp_new_channel_req(vault::CreateTalkChannelReq& request,
                           const LocalTalkIdentity& identity) {
  if (is_blank(request.created_by_device)) request.created_by_device = identity.device_name;
  if (is_blank(request.created_by_sub)) request.created_by_sub = identity.quendrial_id;
  const std::string label =
      is_blank(identity.display_name) ? identity.device_name : identity.display_name;
  // The local user goes first in the list, unless already there in another case, in which place
  // and spelling are kept.
  if (!label.empty() &&
      std::none_of(request.participants.begin(), request.participants.end(),
                   [&](const std::string& entry) { return same_ignoring_case(entry, label); })) {
    request.participants.insert(request.participants.begin(), label);
  }
  nlohmann::json meta = base::json::value_to_nlohmann(request.target_meta);
  // Metadata of another JSON type is replaced, since setting a key by name on an array or a string
  // throws. In an object the other keys survive.
  if (!meta.is_object()) meta = nlohmann::json::object();
  std::vector<std::string> members;
  if (auto entry = meta.find("member_ids"); entry != meta.end() && entry->is_array()) {
    for (const nlohmann::json& member : *entry) {
      // Entries that aren't strings are dropped, because this list replaces the old one.
      if (member.is_string()) members.push_back(member.get<std::string>());
    }
  }
  for (std::string_view value :
       {std::string_view(identity.quendrial_id), std::string_view(identity.email),
        std::string_view(identity.device_id), std::string_view(identity.device_name)}) {
    const std::string text = trimmed_identity_text(value);
    if (text.empty()) continue;
    if (std::any_of(members.begin(), members.end(),
                    [&](const std::string& member) { return same_ignoring_case(member, text); })) {
      continue;
    }
    members.push_back(text);
  }
  meta["member_ids"] = members;
  // The request's own visibility overrides one already in the metadata; without it the metadata's
  // value stays.
  if (request.visibility) meta["visibility"] = *request.visibility;
  request.target_meta = base::json::value_from_nlohmann(meta);
}

void apply_attachment_rule(vault::CreateTalkMessageReq& request) {
  if (request.attachments.empty()) return;
  const vault::TalkAttachmentDto& first = request.attachments.front();
  if (is_blank(request.attachment_uri)) {
    request.attachment_uri = is_blank(first.source_uri) ? first.download_url : first.source_uri;
  }
  if (is_blank(request.attachment_name)) request.attachment_name = first.name;
  // Only a blank or "text" kind changes; a more specific one such as "image" is kept.
  if (is_blank(request.kind) || request.kind == "text") request.kind = "file";
}

}  // namespace varmello::daemon
