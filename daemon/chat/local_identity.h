#pragma once
// Who this machine and its user are for chat: the sender stamp of the messages written here and
// the identity the visibility rule judges rooms against. Computed afresh at every call.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "vault/chat/chat_records.h"

namespace varmello::daemon {

struct AppState;

struct LocalTalkIdentity {
  std::string display_name;
  std::string quendrial_id;
  std::string email;
  std::string avatar_url;
  bool verified = false;
  std::string device_id;
  std::string device_name;
  std::string device_os;
  // SHA-256 (lower-case hex) of the lower-cased account id, else of the lower-cased e-mail;
  // empty when both are empty.
  std::string account_hash;
  // SHA-256 (lower-case hex) of the normalised sync key of the sync dashboard; empty without a
  // sync key. Machines holding one key in different written forms get the same hash.
  std::string sync_key_hash;
  // The sync folder when it exists as a directory; in memory only, never written to JSON.
  std::optional<std::filesystem::path> sync_dir;
};
VARMELLO_RECORD(LocalTalkIdentity, JREQ(display_name), JREQ(quendrial_id), JREQ(email),
                JREQ(avatar_url), JREQ(verified), JREQ(device_id), JREQ(device_name),
                JREQ(device_os), JDEF(account_hash), JDEF(sync_key_hash));

// From the stored login configuration, the login service's status, the sync dashboard (device
// name, sync key, sync folder) and the peer node. Never fails: a missing source leaves its fields
// at their fallbacks. Every call also hands the display name and the verified flag to the peer
// node, which announces them.
boost::asio::awaitable<LocalTalkIdentity> resolve_local_identity(AppState& state);

// The sender fields of a message written on this machine (the sender type decides which).
void stamp_outgoing_message_req(vault::CreateTalkMessageReq& request,
                                const LocalTalkIdentity& identity);

// The creator, first participant and member ids of a room made here.
void stamp_new_channel_req(vault::CreateTalkChannelReq& request, const LocalTalkIdentity& identity);

// A message with attachments names its first one and becomes a file message.
void apply_attachment_rule(vault::CreateTalkMessageReq& request);

}  // namespace varmello::daemon
