// The partner routes: grants this machine gives (create, list, revoke, delete) and partner
// folders it joined from an invitation. Every change is one locked read-change-write of
// "partners.json" in the configuration folder (partner_store.h).

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/config.h"
#include "daemon/core/damaged_file_notice.h"
#include "daemon/core/machine_label.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/roles/partner_store.h"
#include "daemon/roles/roles_handlers.h"
#include "sync/remote/remote_p2p_node.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/privacy/device_keys.h"

namespace varmello::daemon {
namespace {

struct CreatePartnerGrantReq {
  std::string partner_name;
  std::string partner_org;
  std::string partner_email;
  std::optional<std::string> partner_node_id;
  std::string shared_folder;
  std::string access_mode = "read_only";
  std::uint64_t ttl_days = 30;
};
VARMELLO_RECORD(CreatePartnerGrantReq, JREQ(partner_name), JDEF(partner_org), JDEF(partner_email),
                JDEF(partner_node_id), JDEF(shared_folder), JDEF(access_mode), JDEF(ttl_days));

struct JoinPartnerUriReq {
  std::string uri;
};
VARMELLO_RECORD(JoinPartnerUriReq, JREQ(uri));

std::filesystem::path store_dir(const AppState& state) {
  return updater_base_dir(state.workspaces_dir);
}

template <class R>
nlohmann::json json_of(const R& record) {
  return nlohmann::json::parse(base::json::to_json(record));
}

// The joined partner folders as the lists show them: each without its access token, the host's
// secret, which the store keeps and the join gives back only in the record it made.
nlohmann::json listed_incoming(std::vector<sync::PartnerIncomingTunnel> incoming) {
  for (auto& tunnel : incoming) tunnel.token.clear();
  return json_of(incoming);
}

std::string node_id_of(const AppState& state) {
  return state.remote_p2p ? state.remote_p2p->node_id() : std::string();
}

std::vector<std::string> direct_addresses(const AppState& state) {
  std::vector<std::string> addrs;
  if (!state.remote_p2p) return addrs;
  if (auto address = state.remote_p2p->endpoint_addr()) {
    for (const auto& socket : address->direct_addresses) addrs.push_back(socket.to_string());
  }
  return addrs;
}

// One change of the store on the blocking pool; a failure answers 500 with its text.
template <class Change>
boost::asio::awaitable<BlockingValue<std::function<base::Result<sync::PartnerStateFile>()>>>
change_store(const AppState& state, Change change) {
  std::function<base::Result<sync::PartnerStateFile>()> task =
      [directory = store_dir(state), change = std::move(change)]() mutable {
        return update_partner_state(directory, change);
      };
  co_return co_await blocking_value(std::move(task), 500);
}

}  // namespace

http::HandlerResult partners_list_handler(AppState& state, http::Request&) {
  std::function<base::Result<PartnerStoreRead>()> task = [directory = store_dir(state)] {
    return read_partner_state(directory);
  };
  auto stored = co_await blocking_value(std::move(task), 500);
  if (!stored) co_return std::move(stored).error();
  nlohmann::json answer = {{"local_node_id", node_id_of(state)},
                           {"grants", json_of(stored->state.grants)},
                           {"incoming", listed_incoming(stored->state.incoming)}};
  // Every list tells of a damaged file set aside, until a save writes the file again.
  if (stored->notice) answer[std::string(kDamagedFileNoticeField)] = *stored->notice;
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult partners_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<CreatePartnerGrantReq>(request);
  if (!body) co_return std::move(body).error();
  auto mode = sync::parse_partner_access_mode(body->access_mode);
  if (!mode) co_return http::api_err(400, mode.error());
  auto key_task = [vault = state.vault.clone()]() mutable {
    return vault::device_hybrid_pq_public_key(vault);
  };
  auto key = co_await blocking_task(std::move(key_task));
  std::optional<std::string> key_id;
  if (key && *key) key_id = (*key)->key_id;
  auto created = sync::create_partner_grant({.partner_name = body->partner_name,
                                             .partner_org = body->partner_org,
                                             .partner_email = body->partner_email,
                                             .partner_node_id = body->partner_node_id,
                                             .partner_pq_key_id = key_id,
                                             .shared_folder = body->shared_folder,
                                             .access_mode = *mode,
                                             .ttl_days = body->ttl_days,
                                             .talk_channel_id = ""});
  if (!created) co_return http::api_err(400, created.error());
  // The partner chat channel and its notice, on this machine only, made once the grant is valid
  // (a refused grant leaves no channel behind) and removed again when the store cannot keep the
  // grant; a channel that cannot be opened leaves the grant without one, and a failed notice is
  // ignored.
  auto channel_task = [vault = state.vault.clone(),
                       name = std::string(base::trim_white_space(body->partner_name)),
                       folder = std::string(base::trim_white_space(body->shared_folder)),
                       mode_name = std::string(sync::access_mode_text(*mode))]() mutable {
    vault::CreateTalkChannelReq channel{
        .name = "Partner · " + name,
        .topic = "Zero-Trust mappa: " + folder + " (" + mode_name + ")",
        .kind = "partner",
        .linked_folder_uri = folder,
        .target_type = ""};
    auto opened = vault::create_talk_channel(vault, std::move(channel));
    if (!opened) return std::string();
    vault::CreateTalkMessageReq notice{.sender = "Quendrial Guard",
                                       .kind = "system",
                                       .body = "Titkosított külső partner csatorna létrehozva (" +
                                               name + " · " + mode_name +
                                               "). Belső céges kulcs nem került megosztásra.",
                                       .lang = "",
                                       .sender_type = "system"};
    (void)vault::add_talk_message(vault, opened->id, std::move(notice));
    return opened->id;
  };
  auto channel_id = co_await blocking_task(std::move(channel_task));
  created->grant.talk_channel_id = channel_id.value_or("");
  auto change = [grant = created->grant](sync::PartnerStateFile& s) -> base::Result<PartnerChange> {
    s.grants.insert(s.grants.begin(), grant);
    return PartnerChange::save;
  };
  auto stored = co_await change_store(state, std::move(change));
  if (!stored) {
    // The grant was not kept: its channel goes too, so a failed call leaves no partner channel
    // behind and trying again makes no second one.
    if (!created->grant.talk_channel_id.empty()) {
      auto drop = [vault = state.vault.clone(), id = created->grant.talk_channel_id]() mutable {
        return vault::delete_talk_channel(vault, id);
      };
      (void)co_await blocking_task(std::move(drop));
    }
    co_return std::move(stored).error();
  }
  const sync::PartnerGrant& grant = created->grant;
  const std::string invite = sync::format_qv_partner_uri(
      node_id_of(state), direct_addresses(state), grant, created->token, local_machine_label());
  nlohmann::json details = {{"partner_name", grant.partner_name},
                            {"partner_org", grant.partner_org},
                            {"shared_folder", grant.shared_folder},
                            {"access_mode", sync::access_mode_text(grant.access_mode)},
                            {"expires_at_ms", grant.expires_at_ms}};
  co_await record_audit_event(state.vault, "partner_grant_created", grant.id, std::move(details));
  co_return http::json_text_response(nlohmann::json{
      {"ok", true},
      {"grant", json_of(grant)},
      {"invite_uri", invite},
      {"grants",
       json_of(stored->grants)}}.dump());
}

http::HandlerResult partners_revoke_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  auto name = std::make_shared<std::optional<std::string>>();
  auto change = [id, name](sync::PartnerStateFile& s) -> base::Result<PartnerChange> {
    auto found = std::find_if(s.grants.begin(), s.grants.end(),
                              [&](const auto& grant) { return grant.id == id; });
    if (found == s.grants.end()) return PartnerChange::keep;
    found->revoked = true;
    *name = found->partner_name;
    return PartnerChange::save;
  };
  auto stored = co_await change_store(state, std::move(change));
  if (!stored) co_return std::move(stored).error();
  if (!*name) co_return http::api_err(404, "Partner grant not found: " + id);
  nlohmann::json details = {{"partner_name", **name}};
  co_await record_audit_event(state.vault, "partner_grant_revoked", id, std::move(details));
  co_return http::json_text_response(
      nlohmann::json{{"ok", true}, {"grants", json_of(stored->grants)}}.dump());
}

http::HandlerResult partners_delete_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  auto removed = std::make_shared<bool>(false);
  auto change = [id, removed](sync::PartnerStateFile& s) -> base::Result<PartnerChange> {
    const std::size_t before = s.grants.size() + s.incoming.size();
    std::erase_if(s.grants, [&](const auto& grant) { return grant.id == id; });
    std::erase_if(s.incoming,
                  [&](const auto& tunnel) { return tunnel.id == id || tunnel.grant_id == id; });
    *removed = s.grants.size() + s.incoming.size() < before;
    return PartnerChange::save;
  };
  auto stored = co_await change_store(state, std::move(change));
  if (!stored) co_return std::move(stored).error();
  if (*removed) {
    nlohmann::json details = nlohmann::json::object();
    co_await record_audit_event(state.vault, "partner_grant_deleted", id, std::move(details));
  }
  co_return http::json_text_response(nlohmann::json{{"ok", true},
                                                    {"removed", *removed},
                                                    {"grants", json_of(stored->grants)},
                                                    {"incoming", listed_incoming(stored->incoming)}}
                                         .dump());
}

http::HandlerResult partners_join_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<JoinPartnerUriReq>(request);
  if (!body) co_return std::move(body).error();
  auto invite = sync::parse_qv_partner_uri(body->uri);
  if (!invite) co_return http::api_err(400, invite.error());
  if (!invite->addrs.empty() && state.remote_p2p) {
    sync::StaticVpnPeer peer{.node_id = invite->host_node_id,
                             .addrs = invite->addrs,
                             .label = "Partner · " + invite->host_label,
                             .is_hub = false,
                             .added_at_ms = vault::VaultManager::current_unix_ms()};
    // The host is the partner's machine, not one of this user's: dialable, never counted or
    // gossiped as ours.
    (void)co_await state.remote_p2p->register_static_vpn_peer(std::move(peer),
                                                              sync::PeerOwner::outside);
  }
  sync::PartnerIncomingTunnel tunnel{.id = "ptun_" + invite->grant_id,
                                     .grant_id = invite->grant_id,
                                     .host_node_id = invite->host_node_id,
                                     .host_label = invite->host_label,
                                     .addrs = invite->addrs,
                                     .shared_folder = invite->shared_folder,
                                     .access_mode = invite->access_mode,
                                     .token = invite->token,
                                     .expires_at_ms = invite->expires_at_ms,
                                     .joined_at_ms = vault::VaultManager::current_unix_ms()};
  auto change = [tunnel](sync::PartnerStateFile& s) -> base::Result<PartnerChange> {
    std::erase_if(s.incoming, [&](const auto& t) { return t.grant_id == tunnel.grant_id; });
    s.incoming.insert(s.incoming.begin(), tunnel);
    return PartnerChange::save;
  };
  auto stored = co_await change_store(state, std::move(change));
  if (!stored) co_return std::move(stored).error();
  nlohmann::json details = {{"host_label", tunnel.host_label},
                            {"shared_folder", tunnel.shared_folder},
                            {"access_mode", sync::access_mode_text(tunnel.access_mode)}};
  co_await record_audit_event(state.vault, "partner_tunnel_joined", tunnel.grant_id,
                              std::move(details));
  co_return http::json_text_response(nlohmann::json{
      {"ok", true}, {"tunnel", json_of(tunnel)}, {"incoming", listed_incoming(stored->incoming)}}
                                         .dump());
}

}  // namespace varmello::daemon
