/*
 * Each record is a plain aggregate followed by a VARMELLO_RECORD list that ties its members to
 * JSON keys. JREQ marks a key that must be present when reading; JDEF lets a missing key keep the
 * member's initialiser, so changing an initialiser changes what an omitted key means. The role
 * store passes the two stored records to the database layer as well, where the column and
 * parameter names follow the member names, with `_json` added for lists and permissions.
 */
#pragma once
// The role records: a stored role and a stored assignment (written only), the two requests that
// create or replace them, and the access question with its answer. The channel permissions
// travel both ways and are also the stored text of `channel_perms_json`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

// Missing keys: read and draft granted, the rest not. The record as a whole defaults to all
// false where it is a field of another record (an absent `channel_perms` grants nothing).
struct RoleChannelPermsDto {
  bool read = true;
  bool draft = true;
  bool reply = false;
  bool edit = false;
  // The underscore is there because `delete` is a C++ keyword; the JSON key is plain "delete".
  bool delete_ = false;

  friend bool operator==(const RoleChannelPermsDto&, const RoleChannelPermsDto&) = default;
};
// The order here is part of the format: permissions may also be read from an array, where
// [true,false] sets read to true and draft to false and leaves the rest at their defaults.
VARMELLO_RECORD(RoleChannelPermsDto, JDEF(read), JDEF(draft), JDEF(reply), JDEF(edit),
                JDEF_KEY("delete", delete_));

// All five values are spelled out because an empty initialiser would grant read and draft.
inline constexpr RoleChannelPermsDto kNoChannelPerms{false, false, false, false, false};

struct RoleDefinitionDto {
  std::string id;
  std::string name;
  std::string description;
  std::string color;
  std::string subject_type;
  // Free text as far as the store is concerned. The access decision compares it with
  // "full_remote", "full_lan_only", "presence_only" and "hidden".
  std::string machine_access_level;
  std::string storage_scope_kind;
  std::vector<std::string> storage_targets;
  std::vector<std::string> storage_actions;
  bool ai_model_allowed = false;
  std::vector<std::string> ai_allowed_models;
  // 0 means no daily cap in the access decision.
  std::uint64_t ai_daily_token_limit = 0;
  std::uint64_t ai_monthly_token_limit = 0;
  RoleChannelPermsDto channel_perms = kNoChannelPerms;
  std::vector<std::string> allowed_modules;
  std::vector<std::string> allowed_widgets;
  // Set when the role is first written and kept when it is replaced; roles are listed by it,
  // oldest first.
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const RoleDefinitionDto&, const RoleDefinitionDto&) = default;
};
VARMELLO_RECORD(RoleDefinitionDto, JREQ(id), JREQ(name), JREQ(description), JREQ(color),
                JREQ(subject_type), JREQ(machine_access_level), JREQ(storage_scope_kind),
                JREQ(storage_targets), JREQ(storage_actions), JREQ(ai_model_allowed),
                JREQ(ai_allowed_models), JREQ(ai_daily_token_limit), JREQ(ai_monthly_token_limit),
                JREQ(channel_perms), JREQ(allowed_modules), JREQ(allowed_widgets),
                JREQ(created_at_ms), JREQ(updated_at_ms));

struct RoleAssignmentDto {
  std::string id;
  std::string role_id;
  std::string subject_type;
  std::string subject_id;
  std::string subject_label;
  // Empty means the assignment covers every machine.
  std::vector<std::string> machine_ids;
  std::vector<std::string> workspace_ids;
  std::vector<std::string> channel_ids;
  std::string granted_by;
  std::string notes;
  std::uint64_t created_at_ms = 0;
  // Renewed on each upsert. Assignments are listed by it, newest first, so saving an old
  // assignment again moves it ahead of the subject's others.
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const RoleAssignmentDto&, const RoleAssignmentDto&) = default;
};
VARMELLO_RECORD(RoleAssignmentDto, JREQ(id), JREQ(role_id), JREQ(subject_type), JREQ(subject_id),
                JREQ(subject_label), JREQ(machine_ids), JREQ(workspace_ids), JREQ(channel_ids),
                JREQ(granted_by), JREQ(notes), JREQ(created_at_ms), JREQ(updated_at_ms));

// Has no id member: upsert_role takes the id as a separate argument, and an "id" key in the JSON
// is ignored.
struct UpsertRoleReq {
  std::string name;
  std::string description;
  std::string color;
  std::string subject_type;
  std::string machine_access_level;
  std::string storage_scope_kind;
  std::vector<std::string> storage_targets;
  std::vector<std::string> storage_actions;
  // True here, unlike in the stored record, so a request that leaves the key out creates a role
  // that may use AI models.
  bool ai_model_allowed = true;
  std::vector<std::string> ai_allowed_models;
  std::uint64_t ai_daily_token_limit = 0;
  std::uint64_t ai_monthly_token_limit = 0;
  // Leaving the key out grants nothing, whereas an empty object `{}` takes the permission record's
  // own defaults and grants read and draft.
  RoleChannelPermsDto channel_perms = kNoChannelPerms;
  std::vector<std::string> allowed_modules;
  std::vector<std::string> allowed_widgets;

  friend bool operator==(const UpsertRoleReq&, const UpsertRoleReq&) = default;
};
VARMELLO_RECORD(UpsertRoleReq, JREQ(name), JDEF(description), JDEF(color), JDEF(subject_type),
                JDEF(machine_access_level), JDEF(storage_scope_kind), JDEF(storage_targets),
                JDEF(storage_actions), JDEF(ai_model_allowed), JDEF(ai_allowed_models),
                JDEF(ai_daily_token_limit), JDEF(ai_monthly_token_limit), JDEF(channel_perms),
                JDEF(allowed_modules), JDEF(allowed_widgets));

struct UpsertRoleAssignmentReq {
  // Absent, null or blank asks the store to make a new id; another value replaces the assignment
  // with that id or creates it.
  std::optional<std::string> id;
  std::string role_id;
  std::string subject_type;
  std::string subject_id;
  std::string subject_label;
  std::vector<std::string> machine_ids;
  std::vector<std::string> workspace_ids;
  std::vector<std::string> channel_ids;
  std::string granted_by;
  std::string notes;

  friend bool operator==(const UpsertRoleAssignmentReq&, const UpsertRoleAssignmentReq&) = default;
};
VARMELLO_RECORD(UpsertRoleAssignmentReq, JDEF(id), JREQ(role_id), JDEF(subject_type),
                JREQ(subject_id), JDEF(subject_label), JDEF(machine_ids), JDEF(workspace_ids),
                JDEF(channel_ids), JDEF(granted_by), JDEF(notes));

struct RoleAccessEvalReq {
  // When set and not blank, this role is used and the assignments are not consulted.
  std::optional<std::string> role_id;
  std::string subject_id;
  std::string machine_id;
  bool is_lan = false;
  std::string action;
  // Unsigned, so reading refuses -1, and 1.5 as well.
  std::uint64_t requested_tokens = 0;

  friend bool operator==(const RoleAccessEvalReq&, const RoleAccessEvalReq&) = default;
};
// Only the action is required. A missing is_lan reads as false, which refuses remote writes to a
// full_lan_only role.
VARMELLO_RECORD(RoleAccessEvalReq, JDEF(role_id), JDEF(subject_id), JDEF(machine_id), JDEF(is_lan),
                JREQ(action), JDEF(requested_tokens));

struct RoleAccessEvalResp {
  bool allowed = false;
  std::string reason;
  // Empty, like the name, when no role was found; the JSON then carries null rather than dropping
  // the key.
  std::optional<std::string> role_id;
  std::optional<std::string> role_name;
  std::string machine_access_level;
  bool ai_model_allowed = false;
  std::uint64_t ai_daily_token_limit = 0;

  friend bool operator==(const RoleAccessEvalResp&, const RoleAccessEvalResp&) = default;
};
VARMELLO_RECORD(RoleAccessEvalResp, JREQ(allowed), JREQ(reason), JREQ(role_id), JREQ(role_name),
                JREQ(machine_access_level), JREQ(ai_model_allowed), JREQ(ai_daily_token_limit));

}  // namespace varmello::vault
