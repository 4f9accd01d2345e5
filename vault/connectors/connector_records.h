#pragma once
// The messaging-connector records: a stored channel and a stored message (written only) and the
// three requests that create or replace a channel and create or edit a message (read only).
// `config_json` and `metadata_json` travel as strings holding JSON text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "vault/roles/role_records.h"

namespace varmello::vault {

struct ConnectChannelDto {
  std::string id;
  std::string name;
  std::string provider;
  std::string auth_mode;
  std::string vault_secret_key;
  bool has_secret = false;  // worked out from `vault_secret_key` when a row is read
  std::string endpoint_url;
  std::string sync_scope;
  bool enabled = true;
  std::string status;
  RoleChannelPermsDto default_role_perms = kNoChannelPerms;
  std::vector<std::string> allowed_agent_ids;
  std::string config_json;
  std::uint64_t last_activity_ms = 0;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const ConnectChannelDto&, const ConnectChannelDto&) = default;
};
VARMELLO_RECORD(ConnectChannelDto, JREQ(id), JREQ(name), JREQ(provider), JREQ(auth_mode),
                JREQ(vault_secret_key), JREQ(has_secret), JREQ(endpoint_url), JREQ(sync_scope),
                JREQ(enabled), JREQ(status), JREQ(default_role_perms), JREQ(allowed_agent_ids),
                JREQ(config_json), JREQ(last_activity_ms), JREQ(created_at_ms),
                JREQ(updated_at_ms));

struct ConnectMessageDto {
  std::string id;
  std::string channel_id;
  std::string direction;
  std::string sender_kind;
  std::string sender_label;
  std::string subject;
  std::string body;
  std::string status;
  std::string reply_to_id;
  std::string metadata_json;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const ConnectMessageDto&, const ConnectMessageDto&) = default;
};
VARMELLO_RECORD(ConnectMessageDto, JREQ(id), JREQ(channel_id), JREQ(direction), JREQ(sender_kind),
                JREQ(sender_label), JREQ(subject), JREQ(body), JREQ(status), JREQ(reply_to_id),
                JREQ(metadata_json), JREQ(created_at_ms), JREQ(updated_at_ms));

// `secret_value` is the plain credential; it goes to the module-secret store, never the table.
struct UpsertConnectChannelReq {
  std::string name;
  std::string provider;
  std::string auth_mode;
  std::optional<std::string> secret_value;
  std::string endpoint_url;
  std::string sync_scope;
  bool enabled = true;
  RoleChannelPermsDto default_role_perms = kNoChannelPerms;
  std::vector<std::string> allowed_agent_ids;
  std::string config_json;

  friend bool operator==(const UpsertConnectChannelReq&, const UpsertConnectChannelReq&) = default;
};
VARMELLO_RECORD(UpsertConnectChannelReq, JREQ(name), JREQ(provider), JDEF(auth_mode),
                JDEF(secret_value), JDEF(endpoint_url), JDEF(sync_scope), JDEF(enabled),
                JDEF(default_role_perms), JDEF(allowed_agent_ids), JDEF(config_json));

struct CreateConnectMessageReq {
  std::string direction;
  std::string sender_kind;
  std::string sender_label;
  std::string subject;
  std::string body;
  std::string status;
  std::string reply_to_id;
  std::string metadata_json;
  std::optional<std::string> actor_role_id;

  friend bool operator==(const CreateConnectMessageReq&, const CreateConnectMessageReq&) = default;
};
VARMELLO_RECORD(CreateConnectMessageReq, JDEF(direction), JDEF(sender_kind), JDEF(sender_label),
                JDEF(subject), JREQ(body), JDEF(status), JDEF(reply_to_id), JDEF(metadata_json),
                JDEF(actor_role_id));

struct UpdateConnectMessageReq {
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::optional<std::string> status;
  std::optional<std::string> metadata_json;
  std::optional<std::string> actor_role_id;

  friend bool operator==(const UpdateConnectMessageReq&, const UpdateConnectMessageReq&) = default;
};
VARMELLO_RECORD(UpdateConnectMessageReq, JDEF(subject), JDEF(body), JDEF(status),
                JDEF(metadata_json), JDEF(actor_role_id));

}  // namespace varmello::vault
