#pragma once
// The chat directory: this machine and its person, the other machines, the people and the live
// AI agents, with the replication state; and the rules that fold entries from several sources
// into one machine list (matched by node id or machine key) and one person list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "daemon/chat/local_identity.h"

namespace varmello::daemon {

struct TalkMachineEntryDto {
  std::string id;
  std::string node_id;
  std::string name;
  std::string os;
  bool is_self = false;
  bool online = false;
  bool authorized = false;
  std::string transport;
  std::string logged_in_user_name;
  std::string logged_in_email;
  std::string logged_in_quendrial_id;
  bool logged_in_verified = false;
  std::uint64_t last_seen_ms = 0;
};
VARMELLO_RECORD(TalkMachineEntryDto, JREQ(id), JREQ(node_id), JREQ(name), JREQ(os), JREQ(is_self),
                JREQ(online), JREQ(authorized), JREQ(transport), JREQ(logged_in_user_name),
                JREQ(logged_in_email), JREQ(logged_in_quendrial_id), JREQ(logged_in_verified),
                JREQ(last_seen_ms));

struct TalkUserEntryDto {
  std::string id;
  std::string display_name;
  std::string email;
  std::string quendrial_id;
  std::string avatar_url;
  bool verified = false;
  bool is_self = false;
  bool online = false;
  std::string source;
  std::string role_tag;
  std::vector<std::string> active_devices;
};
VARMELLO_RECORD(TalkUserEntryDto, JREQ(id), JREQ(display_name), JREQ(email), JREQ(quendrial_id),
                JREQ(avatar_url), JREQ(verified), JREQ(is_self), JREQ(online), JREQ(source),
                JREQ(role_tag), JREQ(active_devices));

struct TalkAgentEntryDto {
  std::string id;
  std::string name;
  std::string provider;
  std::string kind;
  std::string model_name;
  std::string status;
  std::string machine_name;
};
VARMELLO_RECORD(TalkAgentEntryDto, JREQ(id), JREQ(name), JREQ(provider), JREQ(kind),
                JREQ(model_name), JREQ(status), JREQ(machine_name));

struct TalkSyncStatusDto {
  bool p2p_active = false;
  std::uint64_t online_peers = 0;
  std::uint64_t authorized_peers = 0;
  bool sync_folder_active = false;
  std::string sync_dir;
  std::string lan_ip;
  std::uint64_t last_checked_ms = 0;
  bool cloud_sync_enabled = false;
  bool cloud_synced = false;
};
VARMELLO_RECORD(TalkSyncStatusDto, JREQ(p2p_active), JREQ(online_peers), JREQ(authorized_peers),
                JREQ(sync_folder_active), JREQ(sync_dir), JREQ(lan_ip), JREQ(last_checked_ms),
                JREQ(cloud_sync_enabled), JREQ(cloud_synced));

struct TalkDirectoryDto {
  LocalTalkIdentity self_identity;
  std::vector<TalkMachineEntryDto> machines;
  std::vector<TalkUserEntryDto> users;
  std::vector<TalkAgentEntryDto> agents;
  TalkSyncStatusDto sync_status;
};
VARMELLO_RECORD(TalkDirectoryDto, JREQ(self_identity), JREQ(machines), JREQ(users), JREQ(agents),
                JREQ(sync_status));

// "local" 5, "lan" 4, "quic" 3, "sync_mesh" and "vpn_static" 2, anything else 1.
std::uint8_t transport_rank(std::string_view transport);

// Appends the entry (true) or folds it into the first row with the same node id or machine key
// (false): flags only turn on, the better-ranked transport wins, blanks are filled, the row's
// id, name and self flag stay.
bool merge_machine_entry(std::vector<TalkMachineEntryDto>& machines, TalkMachineEntryDto entry);

struct TalkUserSighting {
  std::string display_name;
  std::string email;
  std::string quendrial_id;
  bool verified = false;
  bool is_self = false;
  bool online = false;
  std::string source;
  std::string role_tag;
  std::optional<std::string> device;
};

// Folds a person into the first entry with the same account, e-mail, name or (for verified or
// own people) the same local part of the address; otherwise appends one.
void merge_talk_user_entry(std::vector<TalkUserEntryDto>& users, const TalkUserSighting& person);

}  // namespace varmello::daemon
