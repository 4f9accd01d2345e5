/*
 * Defines the records that make up one activity view and the call that fills them.
 * get_contact_activity takes an entity kind and id and returns a single ContactActivityDto, whose
 * vectors hold rows of the other records. The two predicates at the end test ids and free text
 * against the entity's match keys. Each struct is paired with a VARMELLO_RECORD line naming the
 * same members, so a member added to one has to be added to the other.
 */
#pragma once
// The 360-degree activity view of one person, company or agent: what every module of the vault
// holds about it (machines, anonymised and knowledge documents, chat and connector messages,
// projects and tasks, notes, share links, audit entries), one badge per module that has
// something, the interaction log and the merged profiles. Read-only; a module whose records
// cannot be read contributes nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/contacts/contact_records.h"
#include "vault/contacts/interactions.h"
#include "vault/devices/device_directory.h"
#include "vault/roles/role_records.h"

namespace varmello::vault {

class VaultManager;

struct ContactAnonimDocDto {
  std::string item_id;
  std::string file_name;
  std::string source_path;
  std::string output_md_path;
  std::string media_kind;
  std::string brain_doc_id;
  std::vector<std::string> anon_tokens;
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
  // Unsigned milliseconds, like the other _ms members here: subtracting a later time from an
  // earlier one wraps to a huge value, so compare before subtracting.
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(ContactAnonimDocDto, JREQ(item_id), JREQ(file_name), JREQ(source_path),
                JREQ(output_md_path), JREQ(media_kind), JREQ(brain_doc_id), JREQ(anon_tokens),
                JREQ(pii_tokens_count), JREQ(secrets_redacted_count), JREQ(created_at_ms));

struct ContactBrainDocDto {
  std::string id;
  std::string title;
  std::string source_kind;
  std::string source_uri;
  std::string sensitivity;
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ContactBrainDocDto, JREQ(id), JREQ(title), JREQ(source_kind), JREQ(source_uri),
                JREQ(sensitivity), JREQ(pii_tokens_count), JREQ(updated_at_ms));

// Carries no message id, so a consumer can tell two rows apart only by their contents.
struct ContactConversationItemDto {
  std::string source_app;
  std::string channel_id;
  std::string channel_name;
  std::string provider;
  std::string sender;
  std::string preview;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(ContactConversationItemDto, JREQ(source_app), JREQ(channel_id), JREQ(channel_name),
                JREQ(provider), JREQ(sender), JREQ(preview), JREQ(created_at_ms));

// Serves two sources in one list: a project tied to the entity and a task assigned to it. A task
// can appear although its project is not itself a match.
struct ContactProjectItemDto {
  std::string project_id;
  // Holds the project's id instead when a task points at a project that has no row.
  std::string project_name;
  std::string status;
  // One hint per row: a project whose owner e-mail and client name both belong to the entity reads
  // "owner".
  std::string role_hint;
  std::string task_id;
  std::string task_title;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ContactProjectItemDto, JREQ(project_id), JREQ(project_name), JREQ(status),
                JREQ(role_hint), JREQ(task_id), JREQ(task_title), JREQ(updated_at_ms));

struct ContactNoteItemDto {
  std::string id;
  std::string title;
  std::string preview;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ContactNoteItemDto, JREQ(id), JREQ(title), JREQ(preview), JREQ(updated_at_ms));

struct ContactShareLinkItemDto {
  std::string id;
  std::string target_name;
  std::string permission;
  std::uint64_t download_count = 0;
  // Read as a truth value, not compared with 1: a stored 2 also gives true.
  bool revoked = false;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(ContactShareLinkItemDto, JREQ(id), JREQ(target_name), JREQ(permission),
                JREQ(download_count), JREQ(revoked), JREQ(created_at_ms));

struct ContactAuditItemDto {
  std::uint64_t seq = 0;
  std::uint64_t ts_ms = 0;
  std::string actor;
  std::string action;
  std::string target;
  // Held as text, not as a parsed value; a consumer has to parse it itself.
  std::string detail_json;
};
VARMELLO_RECORD(ContactAuditItemDto, JREQ(seq), JREQ(ts_ms), JREQ(actor), JREQ(action),
                JREQ(target), JREQ(detail_json));

struct ContactAppBadgeDto {
  std::string app_id;
  std::string label;
  // Counted after the lists are cut: 50 matching notes show as 20, the number of rows the view
  // carries.
  std::uint64_t count = 0;
};
VARMELLO_RECORD(ContactAppBadgeDto, JREQ(app_id), JREQ(label), JREQ(count));

// A role assignment of the entity together with its role's settings.
struct ContactRoleAssignmentSummaryDto {
  std::string assignment_id;
  std::string role_id;
  // Comes from the role's own record. An assignment naming an undefined role gets no summary at
  // all.
  std::string role_name;
  std::string role_color;
  std::string subject_type;
  std::string machine_access_level;
  std::string storage_scope_kind;
  std::vector<std::string> storage_targets;
  std::vector<std::string> storage_actions;
  bool ai_model_allowed = false;
  std::vector<std::string> ai_allowed_models;
  std::uint64_t ai_daily_token_limit = 0;
  std::uint64_t ai_monthly_token_limit = 0;
  RoleChannelPermsDto channel_perms = kNoChannelPerms;
  std::vector<std::string> allowed_modules;
  std::vector<std::string> machine_ids;
  std::vector<std::string> workspace_ids;
  std::vector<std::string> channel_ids;
  std::string notes;
};
VARMELLO_RECORD(ContactRoleAssignmentSummaryDto, JREQ(assignment_id), JREQ(role_id),
                JREQ(role_name), JREQ(role_color), JREQ(subject_type), JREQ(machine_access_level),
                JREQ(storage_scope_kind), JREQ(storage_targets), JREQ(storage_actions),
                JREQ(ai_model_allowed), JREQ(ai_allowed_models), JREQ(ai_daily_token_limit),
                JREQ(ai_monthly_token_limit), JREQ(channel_perms), JREQ(allowed_modules),
                JREQ(machine_ids), JREQ(workspace_ids), JREQ(channel_ids), JREQ(notes));

struct ContactActivityDto {
  // Filled with the kind the view settled on, not the raw argument: an empty kind becomes
  // "person".
  std::string entity_kind;
  std::string entity_id;
  // Empty when no record carries the id. The call still succeeds then, so an empty name is not a
  // sign of failure.
  std::string display_name;
  std::vector<DeviceDirectoryDto> devices;
  std::vector<ContactRoleAssignmentSummaryDto> roles;
  // The modules of all the roles above merged into one sorted list, blanks dropped and repeats
  // removed: {notes, " ", chat} and {notes, hub} give chat, hub, notes.
  std::vector<std::string> allowed_programs;
  std::vector<ContactAnonimDocDto> anonymized_docs;
  std::vector<ContactBrainDocDto> brain_docs;
  // Cut to the newest 40 matching messages, while notes and share_links stop at the newest 20.
  std::vector<ContactConversationItemDto> conversations;
  std::vector<ContactProjectItemDto> projects;
  std::vector<ContactNoteItemDto> notes;
  std::vector<ContactShareLinkItemDto> share_links;
  std::vector<ContactAuditItemDto> audit_history;
  std::vector<ContactAppBadgeDto> touched_apps;
  // Includes interactions logged against profiles merged into this one, not just those under
  // entity_id.
  std::vector<ContactInteractionDto> interactions;
  std::vector<MergedContactSummaryDto> merged_children;
};
VARMELLO_RECORD(ContactActivityDto, JREQ(entity_kind), JREQ(entity_id), JREQ(display_name),
                JREQ(devices), JREQ(roles), JREQ(allowed_programs), JREQ(anonymized_docs),
                JREQ(brain_docs), JREQ(conversations), JREQ(projects), JREQ(notes),
                JREQ(share_links), JREQ(audit_history), JREQ(touched_apps), JREQ(interactions),
                JREQ(merged_children));

// `hidden_channels`: the chat rooms the local user is not shown (private rooms of other people
// that replicated here); their messages never become conversations of the view.
base::Result<ContactActivityDto> get_contact_activity(
    VaultManager& vault, std::string_view entity_kind, std::string_view entity_id,
    const std::unordered_set<std::string>& hidden_channels = {});

// The two tests over the entity's match keys (trimmed, ASCII-lowered, two bytes or longer).
bool contact_activity_id_matches(const std::vector<std::string>& keys, std::string_view value);
// The two-byte minimum on keys matters most for running text: a one-letter key would occur in
// nearly any note or message and tie it to the entity.
bool contact_activity_text_mentions(const std::vector<std::string>& keys, std::string_view text);

}  // namespace varmello::vault
