/*
 * Builds the chat directory on demand: it gathers this machine's identity, the stored lists, the
 * sync peers and the discovered peers, then folds them into one list of machines and one of
 * people. The sources share a single TalkDirectoryDto, and a merge keeps the id of the row it
 * meets first, so the order of the calls decides which source names a row. This machine goes in
 * first, then proven peers, other peers, sync peers, stored devices and last the contacts. The
 * route serves the result as JSON, while the file browser takes just the machine rows through
 * directory_machines.
 */
#include "daemon/chat/talk_directory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "base/start_up_code.h"
#include "base/text.h"
#include "chat/mesh_records.h"
#include "chat/talk_mesh.h"
#include "daemon/browse/browse_machines.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/cloud_chat_relay.h"
#include "daemon/chat/local_identity.h"
#include "daemon/chat/talk_agent_probe.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/route_table.h"
#include "daemon/http/response.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"
#include "vault/agents/agents.h"
#include "vault/chat/messages.h"
#include "vault/contacts/contact_store.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {
namespace {

// Passed to the message read as its limit. fill_avatars can take a picture only from the messages
// that read returns.
constexpr std::size_t kAvatarMessages = 120;

// What one trip to the vault brings back. A default-built value, four empty lists, stands for a
// read that failed, so the code after it needs no separate error path.
struct StoredLists {
  std::vector<vault::DeviceDirectoryDto> devices;
  std::vector<vault::ContactDto> contacts;
  std::vector<vault::AgentDto> agents;
  std::vector<vault::TalkMessageDto> messages;
};

// Text of nothing but white space counts as missing, so a name of two spaces still falls through
// to the next source.
bool is_blank_entry(std::string_view text) { return base::trim_white_space(text).empty(); }
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return base::ascii_lowercase(a) == base::ascii_lowercase(b);
}

// A clock set before 1970 gives a negative count, which the cast to unsigned would turn into a
// huge time; it becomes 0 instead.
std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Full Unicode lower-casing is not needed for a stable order; ASCII folding keeps it bytewise.
std::string sort_key(std::string_view text) { return base::ascii_lowercase(text); }

enum class Proven { yes, no };

// The discovered peers whose proof the chat mesh holds (`Proven::yes`) or the others. Rows fold
// by name too, and the first row of a name keeps its id: the proven machines go first, so that a
// beacon (anyone's to send) carrying a proven machine's name never gives its row another id.
void add_discovered_peers(TalkDirectoryDto& directory, const LocalTalkIdentity& identity,
                          const std::string& own_key,
                          const std::vector<sync::DiscoveredRemotePeer>& peers,
                          const std::map<std::string, chat::TalkPeerInfoDto>& infos,
                          const chat::TalkMesh* mesh, Proven proven) {
  // Each call handles one half of the peers, so the caller has to make both calls to cover them
  // all. With no mesh nobody is proven: the `yes` call adds nothing and the `no` call adds every
  // remaining peer as unauthorised.
  for (const sync::DiscoveredRemotePeer& peer : peers) {
    if (peer.node_id == identity.device_id) continue;
    const bool authorized = mesh != nullptr && mesh->is_proven(peer.node_id);
    if (authorized != (proven == Proven::yes)) continue;
    auto info = infos.find(peer.node_id);
    const bool has_info = info != infos.end();
    // Each field prefers the answer the machine gave and falls back to its beacon when that answer
    // is absent or blank. If both names are blank, a peer with short id "ab12" is shown as
    // "Quendrial Gép (ab12)", so the row still has a readable name.
    std::string name = has_info ? info->second.device_name : "";
    if (is_blank_entry(name)) name = peer.device_name;
    if (is_blank_entry(name)) name = "Quendrial Gép (" + peer.short_id + ")";
    // A peer named like this machine is dropped, since merging by name would fold it into the self
    // row. The test for an empty own key matters: without it, an unnamed local machine would drop
    // every peer whose name also normalises to nothing.
    if (!own_key.empty() && normalize_machine_key(name) == own_key) continue;
    std::string os = has_info ? info->second.device_os : "";
    if (is_blank_entry(os)) os = peer.os;
    std::string user = has_info ? info->second.display_name : "";
    if (is_blank_entry(user)) user = peer.user_name;
    // E-mail and account have no beacon fallback: without an answer from the machine they stay
    // empty.
    const std::string email = has_info ? info->second.email : "";
    const std::string account = has_info ? info->second.quendrial_id : "";
    // The answer a machine gave keeps its mark only on the account proof (the mesh drops it
    // otherwise); a beacon's flag is anyone's to send, so it counts only on that proof as well.
    const bool verified = has_info ? info->second.verified
                                   : peer.quendrial_verified && mesh != nullptr &&
                                         mesh->is_account_proven(peer.node_id);
    merge_machine_entry(directory.machines, TalkMachineEntryDto{.id = peer.node_id,
                                                                .node_id = peer.node_id,
                                                                .name = name,
                                                                .os = os,
                                                                .is_self = false,
                                                                .online = true,
                                                                .authorized = authorized,
                                                                .transport = peer.transport,
                                                                .logged_in_user_name = user,
                                                                .logged_in_email = email,
                                                                .logged_in_quendrial_id = account,
                                                                .logged_in_verified = verified,
                                                                .last_seen_ms = peer.last_seen_ms});
    // The machine row is already merged at this point; what an unproven peer loses is the entry
    // for its person.
    if (!authorized) continue;
    merge_talk_user_entry(directory.users, {.display_name = user,
                                            .email = email,
                                            .quendrial_id = account,
                                            .verified = verified,
                                            .is_self = false,
                                            .online = true,
                                            .source = verified ? "quendrial_id" : "p2p_peer",
                                            .role_tag = "Csatlakozott gép",
                                            .device = name});
  }
}

// Adds the peers of the folder-sync dashboard after the discovered ones. A peer already listed
// keeps its row, and a better transport survives: "lan" has rank 4 against 2 for "sync_mesh". The
// "sync-peer" system is a filler that merge_machine_entry gives up as soon as another source
// offers a real one.
void add_dashboard_peers(TalkDirectoryDto& directory, const LocalTalkIdentity& identity,
                         const std::string& own_key, const std::vector<sync::SyncPeerDto>& peers) {
  for (const sync::SyncPeerDto& peer : peers) {
    if (peer.endpoint_id == identity.device_id) continue;
    if (!own_key.empty() && normalize_machine_key(peer.device_name) == own_key) continue;
    merge_machine_entry(directory.machines,
                        TalkMachineEntryDto{.id = peer.endpoint_id,
                                            .node_id = peer.endpoint_id,
                                            .name = peer.device_name,
                                            .os = "sync-peer",
                                            .is_self = false,
                                            .online = peer.online,
                                            .authorized = true,
                                            .transport = peer.online ? "sync_mesh" : "offline",
                                            .last_seen_ms = peer.last_seen_ms});
  }
}

// Matches by peer id first, then by the key of the shown name or of the device's own name. The
// last argument decides about empty keys: with true, a row and a device that both normalise to
// nothing count as equal; with false, an empty key matches no row, so nameless devices are not
// folded together by name.
bool row_matches_device(const TalkMachineEntryDto& row, const vault::DeviceDirectoryDto& device,
                        const std::string& name_key, const std::string& device_key,
                        bool keys_may_be_empty) {
  if (!is_blank_entry(device.peer_id) && same_ignoring_case(row.node_id, device.peer_id))
    return true;
  const std::string row_key = normalize_machine_key(row.name);
  if ((keys_may_be_empty || !name_key.empty()) && row_key == name_key) return true;
  return (keys_may_be_empty || !device_key.empty()) && row_key == device_key;
}

// Handles each stored device in two steps: its logins go to the people list, then the device
// itself goes to the machine list. It has to run after the peers are added, because it reads from
// their rows whether a device is online and adds a row only for a device that none of them
// matches.
void add_directory_devices(TalkDirectoryDto& directory, const LocalTalkIdentity& identity,
                           const std::string& own_key,
                           const std::vector<vault::DeviceDirectoryDto>& devices) {
  for (const vault::DeviceDirectoryDto& device : devices) {
    const std::string name =
        is_blank_entry(device.custom_name) ? device.device_name : device.custom_name;
    const std::string name_key = normalize_machine_key(name);
    const std::string device_key = normalize_machine_key(device.device_name);
    // Such an entry is left out whole, logins included, as long as it has no last-seen time; with
    // any other time it is handled like the rest.
    if (name_key == "varmello-node" && device.last_seen_ms == 0) continue;
    // A login counts as online when its device matches a row that is online now. The self row is
    // among them, so people who logged in on this machine come out as online too.
    const bool online = std::ranges::any_of(directory.machines, [&](const auto& row) {
      return row.online && row_matches_device(row, device, name_key, device_key, true);
    });
    for (const vault::DeviceLoginRecordDto& login : device.logged_in_users) {
      merge_talk_user_entry(directory.users, {.display_name = login.user_name,
                                              .email = login.user_email,
                                              .quendrial_id = login.user_sub,
                                              .verified = !is_blank_entry(login.user_sub),
                                              .is_self = false,
                                              .online = online,
                                              .source = "quendrial_id",
                                              .role_tag = "Csapattárs",
                                              .device = name});
    }
    // These two checks stand after the login loop on purpose: this machine already has its row,
    // but the people stored with its device record still belong in the directory. Moving the
    // checks up would lose them.
    if (device.peer_id == identity.device_id) continue;
    if (!own_key.empty() && (own_key == name_key || own_key == device_key)) continue;
    auto row = std::ranges::find_if(directory.machines, [&](const auto& candidate) {
      return row_matches_device(candidate, device, name_key, device_key, false);
    });
    // A matched row is updated by hand instead of through merge_machine_entry. The entry built
    // below carries `authorized = true`, and a merge would switch that flag on for a peer that
    // discovery listed as unproven. Only the later last-seen time and a missing user name are
    // taken: times of 100 and 250 give 250.
    if (row != directory.machines.end()) {
      row->last_seen_ms = std::max(row->last_seen_ms, device.last_seen_ms);
      if (is_blank_entry(row->logged_in_user_name) && !is_blank_entry(device.owner_name)) {
        row->logged_in_user_name = device.owner_name;
      }
      continue;
    }
    // No row matched, so the device is listed as offline. Without a peer id the row takes the
    // device's own id and leaves node_id blank, and later merges can then find it by name alone.
    merge_machine_entry(
        directory.machines,
        TalkMachineEntryDto{.id = is_blank_entry(device.peer_id) ? device.id : device.peer_id,
                            .node_id = device.peer_id,
                            .name = name,
                            .os = device.os,
                            .is_self = false,
                            .online = false,
                            .authorized = true,
                            .transport = "offline",
                            .logged_in_user_name = device.owner_name,
                            .logged_in_email = device.owner_email,
                            .logged_in_quendrial_id = device.owner_sub,
                            .logged_in_verified = !is_blank_entry(device.owner_sub),
                            .last_seen_ms = device.last_seen_ms});
  }
}

// Gives each person without a picture one from the chat history. It runs before the contacts are
// merged, so it covers the people known from machines and logins. This machine's person takes the
// identity's own picture when there is one and is searched for like the others when there is not.
void fill_avatars(TalkDirectoryDto& directory, const LocalTalkIdentity& identity,
                  const std::vector<vault::TalkMessageDto>& messages) {
  for (TalkUserEntryDto& user : directory.users) {
    if (!user.avatar_url.empty()) continue;
    if (user.is_self && !identity.avatar_url.empty()) {
      user.avatar_url = identity.avatar_url;
      continue;
    }
    // Walks from the back of the list and stops at the first match, so the last matching message
    // that has a picture wins. Messages without one are passed over and do not hide an earlier
    // picture.
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
      if (is_blank_entry(message->sender_avatar_url)) continue;
      // Account and e-mail are compared only when the person has them, otherwise two empty values
      // would count as the same person. The name is the last resort.
      const bool same =
          (!user.quendrial_id.empty() && user.quendrial_id == message->sender_quendrial_id) ||
          (!user.email.empty() && same_ignoring_case(user.email, message->sender_email)) ||
          same_ignoring_case(user.display_name, message->sender);
      if (same) {
        user.avatar_url = message->sender_avatar_url;
        break;
      }
    }
  }
}

boost::asio::awaitable<http::Response> talk_directory_handler(AppState& state, http::Request&) {
  TalkDirectoryDto directory = co_await build_talk_directory(state);
  co_return http::json_response(directory);
}

}  // namespace

// Connecting a datagram socket makes the kernel choose a route and bind a local address without
// any traffic; getsockname then reads that address back. With no route, connect fails and the
// result stays empty.
std::string detect_lan_ipv4() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  std::string result;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(80);
  ::inet_pton(AF_INET, "8.8.8.8", &target.sin_addr);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
      local.sin_family == AF_INET) {
    const std::uint32_t address = ntohl(local.sin_addr.s_addr);
    if ((address >> 24) != 127 && address != 0) {
      char text[INET_ADDRSTRLEN] = {};
      if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) result = text;
    }
  }
  ::close(fd);
  return result;
}

// All inputs for machines and people are awaited first; the merging and sorting that follow have
// no suspension point and work on local copies. The agent probes and the cloud check come last and
// do not touch those two lists.
boost::asio::awaitable<TalkDirectoryDto> build_talk_directory(AppState& state) {
  TalkDirectoryDto directory;
  directory.self_identity = co_await resolve_local_identity(state);
  // This refers into `directory`, as `sync_dir` does further down. Both stay valid across the
  // awaits because the object lives in the coroutine frame and self_identity is not assigned
  // again.
  const LocalTalkIdentity& identity = directory.self_identity;

  // The lambda owns its vault handle, so it does not depend on `state` while it runs as a blocking
  // task. Each list is read on its own: a failure leaves that one empty and the others are still
  // used.
  auto read_lists = [vault = state.vault.clone()]() mutable {
    StoredLists lists;
    if (auto devices = vault::list_devices(vault)) lists.devices = std::move(*devices);
    if (auto contacts = vault::list_contacts(vault)) lists.contacts = std::move(*contacts);
    if (auto agents = vault::list_agents(vault)) lists.agents = std::move(*agents);
    if (auto messages = vault::list_talk_messages_since(vault, 0, kAvatarMessages)) {
      lists.messages = std::move(*messages);
    }
    return lists;
  };
  auto read = co_await blocking_task(std::move(read_lists));
  // If the task as a whole fails, the directory is still built from the identity and the live
  // peers.
  StoredLists lists = read ? std::move(*read) : StoredLists{};

  const std::optional<std::filesystem::path>& sync_dir = identity.sync_dir;
  std::vector<sync::SyncPeerDto> dashboard_peers;
  if (state.sync) {
    sync::SyncDashboardDto dashboard = co_await state.sync->dashboard();
    dashboard_peers = std::move(dashboard.peers);
  }
  std::vector<sync::DiscoveredRemotePeer> discovered;
  if (state.remote_p2p) discovered = co_await state.remote_p2p->discover_peers(sync_dir);
  std::map<std::string, base::json::Value> known;
  // The read lock is held just for the copy and released at the end of this block, so parsing the
  // answers does not keep writers waiting.
  if (state.talk_peers) {
    auto guard = co_await state.talk_peers->lock.read();
    known = state.talk_peers->value;
  }
  std::map<std::string, chat::TalkPeerInfoDto> infos;
  for (const auto& [node_id, value] : known) {
    // An answer that does not parse is left out, and its peer is then described by its beacon, as
    // if it had never answered.
    if (auto info = base::json::from_json<chat::TalkPeerInfoDto>(value.text())) {
      infos.emplace(node_id, std::move(*info));
    }
  }

  const std::string own_key = normalize_machine_key(identity.device_name);
  const std::uint64_t now = now_ms();
  // The self row must be the first one, since merges search from the front and keep the id and
  // name of the row they find.
  directory.machines.push_back(TalkMachineEntryDto{.id = identity.device_id,
                                                   .node_id = identity.device_id,
                                                   .name = identity.device_name,
                                                   .os = identity.device_os,
                                                   .is_self = true,
                                                   .online = true,
                                                   .authorized = true,
                                                   .transport = "local",
                                                   .logged_in_user_name = identity.display_name,
                                                   .logged_in_email = identity.email,
                                                   .logged_in_quendrial_id = identity.quendrial_id,
                                                   .logged_in_verified = identity.verified,
                                                   .last_seen_ms = now});
  // Entering this person first keeps the "Te" tag and the source on the entry when a later login
  // or contact turns out to be the same person. An identity with no name, e-mail or account adds
  // nobody.
  merge_talk_user_entry(directory.users, {.display_name = identity.display_name,
                                          .email = identity.email,
                                          .quendrial_id = identity.quendrial_id,
                                          .verified = identity.verified,
                                          .is_self = true,
                                          .online = true,
                                          .source = identity.verified ? "quendrial_id" : "local",
                                          .role_tag = "Te",
                                          .device = identity.device_name});
  add_discovered_peers(directory, identity, own_key, discovered, infos, state.talk_mesh.get(),
                       Proven::yes);
  add_discovered_peers(directory, identity, own_key, discovered, infos, state.talk_mesh.get(),
                       Proven::no);
  add_dashboard_peers(directory, identity, own_key, dashboard_peers);
  add_directory_devices(directory, identity, own_key, lists.devices);
  fill_avatars(directory, identity, lists.messages);

  // Counts other machines only, once all sources are merged. With one proven peer online, one
  // unproven peer online and one stored device offline, online_peers is 2 and authorized_peers is
  // 1.
  for (const TalkMachineEntryDto& row : directory.machines) {
    if (row.is_self || !row.online) continue;
    ++directory.sync_status.online_peers;
    if (row.authorized) ++directory.sync_status.authorized_peers;
  }
  // Self first, then online rows, then by name. The sort is stable, so rows whose names differ
  // only in case keep the order in which they were merged.
  std::ranges::stable_sort(directory.machines, [](const auto& a, const auto& b) {
    if (a.is_self != b.is_self) return a.is_self;
    if (a.online != b.online) return a.online;
    return sort_key(a.name) < sort_key(b.name);
  });
  // Contacts come last and are never marked online by themselves. One who was already seen keeps
  // the online flag, role tag and source of the existing entry and only fills its gaps; the others
  // are appended.
  for (const vault::ContactDto& contact : lists.contacts) {
    const bool verified = !is_blank_entry(contact.quendrial_id);
    merge_talk_user_entry(directory.users, {.display_name = contact.name,
                                            .email = contact.email,
                                            .quendrial_id = contact.quendrial_id,
                                            .verified = verified,
                                            .is_self = false,
                                            .online = false,
                                            .source = verified ? "quendrial_id" : "contact",
                                            .role_tag = contact.role_tag,
                                            .device = std::nullopt});
  }
  std::ranges::stable_sort(directory.users, [](const auto& a, const auto& b) {
    if (a.is_self != b.is_self) return a.is_self;
    if (a.online != b.online) return a.online;
    if (a.verified != b.verified) return a.verified;
    return sort_key(a.display_name) < sort_key(b.display_name);
  });

  const LocalModelServerDefaults defaults = configured_model_server_defaults();
  auto probing = probe_live_talk_agents(lists.agents, defaults);
  const TalkProbeResults probes = co_await std::move(probing);
  // An agent for which the evaluation yields nothing is left out, so the list may be shorter than
  // the stored one.
  for (const vault::AgentDto& agent : lists.agents) {
    if (auto live = evaluate_talk_agent_live(agent, probes, identity.device_name, defaults)) {
      directory.agents.push_back(std::move(*live));
    }
  }

  TalkSyncStatusDto& status = directory.sync_status;
  status.p2p_active = state.remote_p2p != nullptr;
  status.sync_folder_active = sync_dir.has_value();
  status.sync_dir = sync_dir ? sync_dir->string() : "";
  status.lan_ip = detect_lan_ipv4();
  // Taken before the probes, so it equals the last-seen time of the self row and does not include
  // the time they took.
  status.last_checked_ms = now;
  auto checking = is_talk_cloud_sync_ready(state);
  const TalkCloudReadiness cloud = co_await std::move(checking);
  status.cloud_sync_enabled = cloud.enabled;
  status.cloud_synced = cloud.synced;
  co_return directory;
}

namespace {

// The directory's machine rows as the file browser's machine places take them.
boost::asio::awaitable<std::vector<BrowseDirectoryMachine>> directory_machines(AppState& state) {
  // Builds the whole directory for each call, agent probes included. The rows are then emptied by
  // moving their strings out, which is fine because this local directory is dropped on return.
  TalkDirectoryDto directory = co_await build_talk_directory(state);
  std::vector<BrowseDirectoryMachine> machines;
  for (TalkMachineEntryDto& row : directory.machines) {
    machines.push_back(BrowseDirectoryMachine{.id = std::move(row.id),
                                              .node_id = std::move(row.node_id),
                                              .name = std::move(row.name),
                                              .os = std::move(row.os),
                                              .online = row.online,
                                              .is_self = row.is_self,
                                              .transport = std::move(row.transport)});
  }
  co_return machines;
}

}  // namespace

VARMELLO_START_UP_CODE void mount_talk_directory_route(RouteTable& table) {
  // Hands over the function, not a list, so the machine rows are built when it is called and not
  // at start-up.
  set_browse_machine_directory(directory_machines);
  table.get("talk_directory", "/api/talk/directory", talk_directory_handler)
      .returns<TalkDirectoryDto>();
}

}  // namespace varmello::daemon
