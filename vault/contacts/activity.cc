/*
 * Gathers everything in the vault that touches one person, company or agent into a single view.
 * `resolve` turns the kind and id into an `Identity` of names, addresses and related ids, and a
 * `Matcher` built from it decides which records belong. Devices and roles are matched first, then
 * `scan_modules` reads the module tables under one database lock, and the app badges are counted
 * from the finished lists. Directory lookups that fail count as empty, while a module table that
 * cannot be read fails the whole view. Most matching is by text, so a record can appear because it
 * mentions the entity without being linked to it by id.
 */
#include "vault/contacts/activity.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "vault/contacts/agents_read.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/people_directory.h"
#include "vault/db/record_rows.h"
#include "vault/roles/role_store.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// The fixed provider tag of chat items: the built-in peer-to-peer chat transport.
constexpr std::string_view kChatProvider = "quendrial-p2p";

// Applied to the keys and to the text compared with them, so both sides have the same form. Only
// ASCII letters change case; accented letters must match exactly.
std::string key_of(std::string_view value) {
  return base::ascii_lowercase(base::trim_white_space(value));
}

// What is known of the entity: `values` are texts that may name it in free text, while `related`
// holds ids that count as the entity itself, such as merged contacts or a company's people.
struct Identity {
  std::string display_name;
  std::vector<std::string> values;
  std::unordered_set<std::string> related;
  std::vector<MergedContactSummaryDto> merged_children;

  // Blank values are dropped, since an empty key would be found in any text. Duplicates may stay;
  // they do not change a match.
  void add(std::string_view value) {
    std::string trimmed = trimmed_text(value);
    if (!trimmed.empty()) values.push_back(std::move(trimmed));
  }
  // A merged child's id goes into both sets, so old records that still point to the child match by
  // id and also where the id appears in text.
  void add_children(const std::vector<MergedContactSummaryDto>& children) {
    merged_children = children;
    for (const auto& child : children) {
      related.insert(child.id);
      add(child.id);
      add(child.name);
      add(child.email);
    }
  }
};

// A kind other than "agent" or "company" is resolved as a person. When the record is not found, or
// its list cannot be read, the display name stays empty and only the id is left to match on.
Identity resolve(VaultManager& vault, std::string_view kind, const std::string& id) {
  Identity identity;
  identity.values.push_back(id);
  if (kind == "agent") {
    for (const auto& agent : list_agents_by_name(vault).value_or(std::vector<AgentDto>{})) {
      if (agent.id != id) continue;
      identity.display_name = agent.name;
      identity.add(agent.name);
      // Provider and model name become keys too, so text that names only the model counts as
      // activity of each agent using it.
      identity.add(agent.provider);
      identity.add(agent.model_name);
      break;
    }
    return identity;
  }
  // Loaded once for both remaining kinds: a company needs it for its people, a person for their
  // own record.
  const auto people = list_people_directory(vault).value_or(std::vector<PersonDirectoryDto>{});
  if (kind == "company") {
    for (const auto& company : list_companies(vault).value_or(std::vector<CompanyDto>{})) {
      if (company.id != id) continue;
      identity.display_name = company.name;
      for (auto value : {&company.name, &company.short_name, &company.email,
                         &company.quendrial_org_id, &company.tax_number, &company.eu_vat_number}) {
        identity.add(*value);
      }
      identity.add_children(company.merged_children);
      break;
    }
    // A copy, because the loop below adds person ids to `identity.related` while the set of
    // companies must stay fixed. It includes merged child companies, so their people count as
    // well.
    std::unordered_set<std::string> companies = identity.related;
    companies.insert(id);
    for (const auto& person : people) {
      if (!companies.contains(person.company_id)) continue;
      // Each person of the company becomes an alias of it: their id matches exactly, and their
      // name and addresses match in text.
      identity.related.insert(person.id);
      identity.add(person.name);
      identity.add(person.email);
      identity.add(person.quendrial_id);
    }
    return identity;
  }
  for (const auto& person : people) {
    if (person.id != id) continue;
    identity.display_name = person.name;
    identity.add(person.name);
    identity.add(person.email);
    identity.add(person.quendrial_id);
    for (const auto& extra : person.extra_emails) identity.add(extra);
    identity.add_children(person.merged_children);
    break;
  }
  return identity;
}

// Offers three tests of falling strictness: `is_entity` compares ids, `names` compares a whole
// value with the keys, and `mentions` looks for a key anywhere in a text.
class Matcher {
 public:
  Matcher(std::string id, const Identity& identity)
      : id_(std::move(id)), related_(identity.related) {
    for (const auto& value : identity.values) {
      std::string key = key_of(value);
      // One-byte keys are dropped because `mentions` searches for substrings: a contact named "X"
      // would otherwise match every text with an x in it. The size is in bytes, so a single
      // accented letter in UTF-8 still passes.
      if (key.size() >= 2) keys_.push_back(std::move(key));
    }
  }
  // Exact and case-sensitive, without trimming, unlike the two text tests.
  bool is_entity(std::string_view value) const {
    return value == id_ || related_.contains(std::string(value));
  }
  bool names(std::string_view value) const { return contact_activity_id_matches(keys_, value); }
  bool mentions(std::string_view text) const { return contact_activity_text_mentions(keys_, text); }
  const std::string& id() const { return id_; }

 private:
  std::string id_;
  // A reference, not a copy: the `Identity` given to the constructor must outlive the matcher.
  const std::unordered_set<std::string>& related_;
  std::vector<std::string> keys_;
};

// Ids are tried before names and logins. `owner_company_id` counts only when it is the entity's
// own id, while the owner contact and the allowed contacts may also be related ids.
bool device_matches(const DeviceDirectoryDto& device, const Matcher& m) {
  if (device.owner_contact_id == m.id() || device.owner_company_id == m.id()) return true;
  for (const auto& allowed : device.allowed_contact_ids) {
    if (m.is_entity(allowed)) return true;
  }
  if (m.is_entity(device.owner_contact_id) && !device.owner_contact_id.empty()) return true;
  // Whole values only: an owner called "Ana Bell" does not match the key "ana".
  if (m.names(device.owner_email) || m.names(device.owner_sub) || m.names(device.owner_name)) {
    return true;
  }
  return std::any_of(device.logged_in_users.begin(), device.logged_in_users.end(),
                     [&](const DeviceLoginRecordDto& user) {
                       return m.names(user.user_email) || m.names(user.user_sub);
                     });
}

// The entity's role assignments whose role exists, each with the role's settings, and the
// distinct non-blank modules those roles allow.
void gather_roles(VaultManager& vault, const Matcher& m, ContactActivityDto& view) {
  // Indexed by id so that each assignment finds its role directly; if two roles share an id, the
  // later one stays.
  std::unordered_map<std::string, RoleDefinitionDto> roles;
  for (auto& role : list_roles(vault).value_or(std::vector<RoleDefinitionDto>{})) {
    // Copied out first because the same call moves the whole role away.
    std::string id = role.id;
    roles.insert_or_assign(std::move(id), std::move(role));
  }
  // An ordered set, so `allowed_programs` comes out distinct and sorted whatever the order of the
  // assignments.
  std::set<std::string> programs;
  for (auto& assignment : list_role_assignments(vault).value_or(std::vector<RoleAssignmentDto>{})) {
    // Assignments may name their subject by id, address or label, so all three forms are tried.
    const bool selected = m.is_entity(assignment.subject_id) || m.names(assignment.subject_id) ||
                          m.names(assignment.subject_label);
    if (!selected) continue;
    const auto found = roles.find(assignment.role_id);
    if (found == roles.end()) continue;
    const RoleDefinitionDto& role = found->second;
    for (const auto& module : role.allowed_modules) {
      if (!base::trim_white_space(module).empty()) programs.insert(module);
    }
    // Role fields are copied because several assignments can share one role; assignment fields are
    // moved, as each assignment is used once.
    view.roles.push_back({.assignment_id = std::move(assignment.id),
                          .role_id = role.id,
                          .role_name = role.name,
                          .role_color = role.color,
                          .subject_type = std::move(assignment.subject_type),
                          .machine_access_level = role.machine_access_level,
                          .storage_scope_kind = role.storage_scope_kind,
                          .storage_targets = role.storage_targets,
                          .storage_actions = role.storage_actions,
                          .ai_model_allowed = role.ai_model_allowed,
                          .ai_allowed_models = role.ai_allowed_models,
                          .ai_daily_token_limit = role.ai_daily_token_limit,
                          .ai_monthly_token_limit = role.ai_monthly_token_limit,
                          .channel_perms = role.channel_perms,
                          .allowed_modules = role.allowed_modules,
                          .machine_ids = std::move(assignment.machine_ids),
                          .workspace_ids = std::move(assignment.workspace_ids),
                          .channel_ids = std::move(assignment.channel_ids),
                          .notes = std::move(assignment.notes)});
  }
  view.allowed_programs.assign(programs.begin(), programs.end());
}

// Rows of the module tables, read by column name; optional columns keep their defaults.
struct LinkRow {
  std::string source_item_id, anon_token, contact_id, company_id;
};
VARMELLO_RECORD(LinkRow, JREQ(source_item_id), JREQ(anon_token), JDEF(contact_id),
                JDEF(company_id));
// The "[]" default parses as an empty list, so an item without linked contacts needs no special
// case. The column is called `linked_contact_ids_json`, hence the key in the record.
struct AnonimRow {
  std::string id, file_name, source_path, output_md_path, media_kind, brain_doc_id;
  std::uint64_t pii_tokens_count = 0, secrets_redacted_count = 0;
  std::string linked_contact_ids = "[]";
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(AnonimRow, JREQ(id), JREQ(file_name), JREQ(source_path), JREQ(output_md_path),
                JREQ(media_kind), JREQ(brain_doc_id), JDEF(pii_tokens_count),
                JDEF(secrets_redacted_count),
                JDEF_KEY("linked_contact_ids_json", linked_contact_ids), JDEF(created_at_ms));
// `participants` stays raw JSON text and is searched as text: the key "ana" matches ["Ana Bell"]
// without the array being parsed.
struct ChannelRow {
  std::string id, name, target_id, target_label, participants = "[]";
};
VARMELLO_RECORD(ChannelRow, JREQ(id), JREQ(name), JDEF(target_id), JDEF(target_label),
                JDEF_KEY("participants_json", participants));
struct ChatRow {
  std::string channel_id, sender, body, sender_quendrial_id, sender_email, sender_agent_id;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(ChatRow, JREQ(channel_id), JREQ(sender), JREQ(body), JDEF(sender_quendrial_id),
                JDEF(sender_email), JDEF(sender_agent_id), JDEF(created_at_ms));
struct ConnectRow {
  std::string channel_id, channel_name, provider, sender_label, subject, body;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(ConnectRow, JREQ(channel_id), JREQ(channel_name), JREQ(provider),
                JDEF(sender_label), JDEF(subject), JDEF(body), JDEF(created_at_ms));
struct ProjectRow {
  std::string id, name, status, client_name, owner_name, owner_email, members = "[]";
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ProjectRow, JREQ(id), JREQ(name), JREQ(status), JDEF(client_name), JDEF(owner_name),
                JDEF(owner_email), JDEF_KEY("members_json", members), JDEF(updated_at_ms));
struct TaskRow {
  std::string id, project_id, title, status, assignee;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(TaskRow, JREQ(id), JREQ(project_id), JREQ(title), JREQ(status), JDEF(assignee),
                JDEF(updated_at_ms));
struct NoteRow {
  std::string id, title, body;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(NoteRow, JREQ(id), JREQ(title), JREQ(body), JDEF(updated_at_ms));
struct ShareRow {
  std::string id, target_name, permission;
  std::uint64_t download_count = 0;
  bool revoked = false;
  std::string created_by;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(ShareRow, JREQ(id), JREQ(target_name), JREQ(permission), JDEF(download_count),
                JDEF(revoked), JDEF(created_by), JDEF(created_at_ms));
// `seq` orders the chain and is carried into the view together with the time, so entries sharing a
// stamp can still be told apart.
struct AuditRow {
  std::uint64_t seq = 0, ts_ms = 0;
  std::string actor, action, target, detail_json;
};
VARMELLO_RECORD(AuditRow, JDEF(seq), JDEF(ts_ms), JREQ(actor), JREQ(action), JREQ(target),
                JREQ_KEY("detail_json", detail_json));

// Runs one query and gives each row to `visit`. A visitor that returns early skips its row but
// does not stop the scan, so the caps below are checked again for each later row.
template <class Row, class Visit, std::size_t N>
base::Result<void> scan(db::Connection& connection, std::string_view sql,
                        const std::array<std::string_view, N>& lenient, Visit&& visit) {
  auto statement = connection.prepare(sql);
  // Any failure to prepare is taken this way, a missing column as much as a missing table.
  if (!statement) return base::ok();  // a module without its table contributes nothing
  // A table whose pages do not read fails the view rather than leave its rows out unseen.
  return db::visit_readable_rows<Row>(*statement, std::forward<Visit>(visit), lenient);
}

// Text that is not a JSON array of strings gives an empty list, so one malformed row cannot fail
// the view.
std::vector<std::string> id_list(const std::string& text) {
  auto ids = base::json::read_json<std::vector<std::string>>(text);
  return ids ? std::move(*ids) : std::vector<std::string>{};
}

// The caller must hold the database lock for the whole call. The order of the scans matters: links
// come before documents, channels before chat messages and projects before tasks, because each
// later scan uses what the earlier one collected.
base::Result<void> scan_modules(db::Connection& connection, const Matcher& m,
                                const std::unordered_set<std::string>& hidden_channels,
                                ContactActivityDto& view) {
  // Anonymised documents and the knowledge documents they produced.
  std::set<std::string> linked_items;
  // The tokens of each linked item, filled here and consumed by the next scan.
  std::unordered_map<std::string, std::vector<std::string>> tokens;
  TRY(scan<LinkRow>(
      connection,
      "SELECT source_item_id, anon_token, contact_id, company_id FROM anonim_entity_links",
      std::array<std::string_view, 2>{"contact_id", "company_id"}, [&](LinkRow&& row) {
        // A link counts when its contact or company is the entity, or when its contact is a
        // related one, such as an employee of the company.
        if (row.contact_id != m.id() && row.company_id != m.id() &&
            !(m.is_entity(row.contact_id) && !row.contact_id.empty())) {
          return;
        }
        linked_items.insert(row.source_item_id);
        auto& list = tokens[row.source_item_id];
        // Keeps each token once, in the order first seen, which a set would not preserve.
        if (std::find(list.begin(), list.end(), row.anon_token) == list.end()) {
          list.push_back(row.anon_token);
        }
      }));
  // Ids of knowledge documents produced by matching items. It lets the next scan accept a document
  // whose title and source say nothing of the entity.
  std::unordered_set<std::string> linked_docs;
  // The limit applies in SQL, before matching: a linked item older than the newest 200 does not
  // appear.
  TRY(scan<AnonimRow>(
      connection,
      "SELECT id, file_name, source_path, output_md_path, media_kind, brain_doc_id, "
      "pii_tokens_count, secrets_redacted_count, linked_contact_ids_json, "
      "created_at_ms FROM anonim_items ORDER BY updated_at_ms DESC, rowid DESC LIMIT 200",
      std::array<std::string_view, 4>{"pii_tokens_count", "secrets_redacted_count",
                                      "linked_contact_ids_json", "created_at_ms"},
      [&](AnonimRow&& row) {
        const auto linked = id_list(row.linked_contact_ids);
        // Either the link table or the item's own list of contacts is enough, so an item can count
        // without having tokens to show.
        const bool counts =
            linked_items.contains(row.id) ||
            std::any_of(linked.begin(), linked.end(), [&](auto& id) { return m.is_entity(id); });
        if (!counts) return;
        if (!blank_text(row.brain_doc_id)) linked_docs.insert(row.brain_doc_id);
        std::vector<std::string> anon_tokens;
        if (auto found = tokens.find(row.id); found != tokens.end()) {
          anon_tokens = std::move(found->second);
          tokens.erase(found);
        }
        // Filled by position, so the order of these values must follow the order of the DTO's
        // fields.
        view.anonymized_docs.push_back({row.id, row.file_name, row.source_path, row.output_md_path,
                                        row.media_kind, row.brain_doc_id, std::move(anon_tokens),
                                        row.pii_tokens_count, row.secrets_redacted_count,
                                        row.created_at_ms});
      }));
  TRY(scan<ContactBrainDocDto>(
      connection,
      "SELECT id, title, source_kind, source_uri, sensitivity, pii_tokens_count, updated_at_ms "
      "FROM brain_docs ORDER BY updated_at_ms DESC, rowid DESC LIMIT 200",
      std::array<std::string_view, 2>{"pii_tokens_count", "updated_at_ms"},
      [&](ContactBrainDocDto&& row) {
        // Rows arrive newest first, so the 25 kept are the newest matches among the 200 read.
        if (view.brain_docs.size() >= 25) return;
        if (linked_docs.contains(row.id) || m.mentions(row.title) || m.mentions(row.source_uri)) {
          view.brain_docs.push_back(std::move(row));
        }
      }));

  // Chat and connector messages, newest first over both.
  std::unordered_map<std::string, std::string> channel_names;
  // Channels that concern the entity as a whole; their messages count even when the message itself
  // does not mention it.
  std::unordered_set<std::string> relevant;
  TRY(scan<ChannelRow>(
      connection, "SELECT id, name, target_id, target_label, participants_json FROM talk_channels",
      std::array<std::string_view, 3>{"target_id", "target_label", "participants_json"},
      [&](ChannelRow&& row) {
        // Left out before the name is recorded, so a hidden channel reaches neither the name map
        // nor the relevant set.
        if (hidden_channels.contains(row.id)) return;
        channel_names[row.id] = row.name;
        if ((m.is_entity(row.target_id) && !row.target_id.empty()) || m.mentions(row.name) ||
            m.mentions(row.target_label) || m.mentions(row.participants)) {
          relevant.insert(row.id);
        }
      }));
  TRY(scan<ChatRow>(connection,
                    "SELECT channel_id, sender, body, sender_quendrial_id, sender_email, "
                    "sender_agent_id, created_at_ms FROM talk_messages "
                    "ORDER BY created_at_ms DESC, rowid DESC LIMIT 250",
                    std::array<std::string_view, 4>{"sender_quendrial_id", "sender_email",
                                                    "sender_agent_id", "created_at_ms"},
                    [&](ChatRow&& row) {
                      // Needed as well as the test on channels: a message could still match by its
                      // sender or body and bring the hidden channel into the view.
                      if (hidden_channels.contains(row.channel_id)) return;
                      if (!(relevant.contains(row.channel_id) || row.sender_agent_id == m.id() ||
                            m.names(row.sender) || m.names(row.sender_email) ||
                            m.names(row.sender_quendrial_id) || m.mentions(row.body))) {
                        return;
                      }
                      // A message whose channel row was not read shows the channel id in place of
                      // a name.
                      auto name = channel_names.find(row.channel_id);
                      // This app tag is what `get_contact_activity` later compares to separate
                      // chats from connector messages, so both places must use the same text.
                      view.conversations.push_back(
                          {"murrowen", row.channel_id,
                           name == channel_names.end() ? row.channel_id : name->second,
                           std::string(kChatProvider), row.sender, first_characters(row.body, 160),
                           row.created_at_ms});
                    }));
  // The left join keeps messages whose channel row is gone: the channel id then stands in for the
  // name and "webhook" for the provider.
  TRY(scan<ConnectRow>(
      connection,
      "SELECT m.channel_id AS channel_id, COALESCE(c.name, m.channel_id) AS "
      "channel_name, COALESCE(c.provider, 'webhook') AS provider, m.sender_label AS "
      "sender_label, m.subject AS subject, m.body AS body, m.created_at_ms AS "
      "created_at_ms FROM connect_messages m LEFT JOIN connect_channels c ON "
      "c.id = m.channel_id ORDER BY m.created_at_ms DESC, m.rowid DESC LIMIT 200",
      std::array<std::string_view, 4>{"sender_label", "subject", "body", "created_at_ms"},
      [&](ConnectRow&& row) {
        if (!(m.mentions(row.sender_label) || m.mentions(row.subject) || m.mentions(row.body))) {
          return;
        }
        // The subject "Invoice" with the body "due Friday" becomes "Invoice: due Friday"; with a
        // blank subject the body stands alone. The cut to 160 applies to the joined text.
        const std::string text = blank_text(row.subject) ? row.body : row.subject + ": " + row.body;
        view.conversations.push_back({"draevolinth", row.channel_id, row.channel_name, row.provider,
                                      row.sender_label, first_characters(text, 160),
                                      row.created_at_ms});
      }));
  // Merges two runs that are each already newest first. Being stable, it keeps each run's row
  // order for equal stamps and puts chats ahead of connector messages of the same millisecond.
  std::stable_sort(view.conversations.begin(), view.conversations.end(),
                   [](const auto& a, const auto& b) { return a.created_at_ms > b.created_at_ms; });
  // Cut only after the sort. Chats were appended first, so cutting earlier could drop connector
  // messages newer than the chats kept.
  if (view.conversations.size() > 40) view.conversations.resize(40);

  // Projects, then tasks.
  std::unordered_map<std::string, std::string> project_names;
  TRY(scan<ProjectRow>(
      connection,
      "SELECT id, name, status, client_name, owner_name, owner_email, members_json, "
      "updated_at_ms FROM projects ORDER BY updated_at_ms DESC, rowid DESC LIMIT 120",
      std::array<std::string_view, 5>{"client_name", "owner_name", "owner_email", "members_json",
                                      "updated_at_ms"},
      [&](ProjectRow&& row) {
        // Recorded before the match is tested, because a task assigned to the entity may belong to
        // a project that does not match.
        project_names[row.id] = row.name;
        const bool owner = m.mentions(row.owner_name) || m.names(row.owner_email);
        const bool client = m.mentions(row.client_name);
        if (!(owner || client || m.mentions(row.members))) return;
        // One role per project, the strongest first: someone who is both owner and client is
        // listed as "owner". The two empty strings are the places where the task rows below put
        // their id and title.
        view.projects.push_back({row.id, row.name, row.status,
                                 owner    ? "owner"
                                 : client ? "client"
                                          : "member",
                                 "", "", row.updated_at_ms});
      }));
  TRY(scan<TaskRow>(
      connection,
      "SELECT id, project_id, title, status, assignee, updated_at_ms FROM project_tasks "
      "ORDER BY updated_at_ms DESC, rowid DESC LIMIT 200",
      std::array<std::string_view, 2>{"assignee", "updated_at_ms"}, [&](TaskRow&& row) {
        // Only the assignee decides; a task whose title mentions the entity is not listed.
        if (!m.mentions(row.assignee)) return;
        auto name = project_names.find(row.project_id);
        view.projects.push_back({row.project_id,
                                 name == project_names.end() ? row.project_id : name->second,
                                 row.status, "assignee", row.id, row.title, row.updated_at_ms});
      }));
  // Not sorted by time, so projects take precedence over tasks: with 28 matching projects, only
  // the first 2 matching tasks remain.
  if (view.projects.size() > 30) view.projects.resize(30);

  TRY(scan<NoteRow>(connection,
                    "SELECT id, title, body, updated_at_ms FROM notes WHERE archived = 0 "
                    "ORDER BY updated_at_ms DESC, rowid DESC LIMIT 150",
                    std::array<std::string_view, 1>{"updated_at_ms"}, [&](NoteRow&& row) {
                      // The count is tested first, so once 20 notes are held the remaining bodies
                      // are no longer searched.
                      if (view.notes.size() >= 20 ||
                          !(m.mentions(row.title) || m.mentions(row.body))) {
                        return;
                      }
                      view.notes.push_back(
                          {row.id, row.title, first_characters(row.body, 140), row.updated_at_ms});
                    }));
  TRY(scan<ShareRow>(
      connection,
      "SELECT id, target_name, permission, download_count, revoked, created_by, "
      "created_at_ms FROM share_links ORDER BY created_at_ms DESC, rowid DESC LIMIT 100",
      std::array<std::string_view, 4>{"download_count", "revoked", "created_by", "created_at_ms"},
      [&](ShareRow&& row) {
        // Both the creator and the name of the shared target are searched, so links made by others
        // for something named after the entity appear too.
        if (view.share_links.size() >= 20 ||
            !(m.mentions(row.created_by) || m.mentions(row.target_name))) {
          return;
        }
        view.share_links.push_back({row.id, row.target_name, row.permission, row.download_count,
                                    row.revoked, row.created_at_ms});
      }));
  // Ordered by sequence number instead of time, so the newest entries of the chain come first even
  // if the clock was set back.
  TRY(scan<AuditRow>(
      connection,
      "SELECT seq, ts_ms, actor, action, target, detail_json FROM audit_chain "
      "ORDER BY seq DESC LIMIT 250",
      std::array<std::string_view, 2>{"seq", "ts_ms"}, [&](AuditRow&& row) {
        // `detail_json` is searched as raw text, so a key found in any of its names or values
        // makes the entry count.
        if (view.audit_history.size() >= 30 ||
            !(m.mentions(row.target) || m.mentions(row.actor) || m.mentions(row.detail_json))) {
          return;
        }
        view.audit_history.push_back(
            {row.seq, row.ts_ms, row.actor, row.action, row.target, row.detail_json});
      }));
  return base::ok();
}

// A count of zero adds no badge, so an app appears only when it has something to show.
void push_badge(std::vector<ContactAppBadgeDto>& badges, std::string_view id,
                std::string_view label, std::size_t count) {
  if (count > 0) badges.push_back({std::string(id), std::string(label), count});
}

}  // namespace

// The keys must already be trimmed and lowercased, since only `value` is normalised here: a key
// "Ana" would never match. A blank value matches nothing.
bool contact_activity_id_matches(const std::vector<std::string>& keys, std::string_view value) {
  const std::string key = key_of(value);
  return !key.empty() && std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Plain substring search without word boundaries: the key "ann" is found in "planning". As above,
// the keys must come in normalised form.
bool contact_activity_text_mentions(const std::vector<std::string>& keys, std::string_view text) {
  const std::string lowered = key_of(text);
  if (lowered.empty()) return false;
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
    return lowered.find(key) != std::string::npos;
  });
}

base::Result<ContactActivityDto> get_contact_activity(
    VaultManager& vault, std::string_view entity_kind, std::string_view entity_id,
    const std::unordered_set<std::string>& hidden_channels) {
  ContactActivityDto view;
  // " Company " becomes "company", and a blank kind becomes "person". Another kind, such as
  // "team", stays in the view under that name but is resolved as a person.
  view.entity_kind = key_of(entity_kind);
  if (view.entity_kind.empty()) view.entity_kind = "person";
  view.entity_id = trimmed_text(entity_id);
  // Declared before the matcher, which refers to its set of related ids, and so destroyed after
  // it.
  const Identity identity = resolve(vault, view.entity_kind, view.entity_id);
  view.display_name = identity.display_name;
  view.merged_children = identity.merged_children;
  const Matcher matcher(view.entity_id, identity);
  for (auto& device : list_devices(vault).value_or(std::vector<DeviceDirectoryDto>{})) {
    if (device_matches(device, matcher)) view.devices.push_back(std::move(device));
  }
  gather_roles(vault, matcher, view);
  {
    // The block releases the lock as soon as the scans end, before the interactions are fetched
    // through the vault. An error from the lock or a scan returns at once and gives up the partly
    // filled view.
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    TRY(scan_modules(lock.connection(), matcher, hidden_channels, view));
  }
  // Counted from the trimmed list, so the badges describe what is shown: 40 conversations with 25
  // chats give badges of 25 and 15.
  std::size_t chats = 0;
  for (const auto& item : view.conversations) chats += item.source_app == "murrowen" ? 1 : 0;
  push_badge(view.touched_apps, "kelvastrope", "Kelvastrope", view.devices.size());
  push_badge(view.touched_apps, "gantrell", "Gantrell", view.roles.size());
  push_badge(view.touched_apps, "palquinder", "Palquinder", view.anonymized_docs.size());
  push_badge(view.touched_apps, "ysmerwood", "Ysmerwood", view.brain_docs.size());
  push_badge(view.touched_apps, "murrowen", "Murrowen", chats);
  push_badge(view.touched_apps, "draevolinth", "Draevolinth", view.conversations.size() - chats);
  push_badge(view.touched_apps, "haldervinor", "Haldervinor", view.projects.size());
  push_badge(view.touched_apps, "wendolary", "Wendolary", view.notes.size());
  push_badge(view.touched_apps, "hub", "Gwendorel Hub", view.share_links.size());
  // Added for every agent with a fixed count of 1, since no list in the view stands behind it.
  if (view.entity_kind == "agent") view.touched_apps.push_back({"thaddrien", "Thaddrien", 1});
  // Looked up with the normalised kind and trimmed id, not the arguments as given; a failed lookup
  // leaves the list empty.
  view.interactions = list_contact_interactions(vault, view.entity_kind, view.entity_id)
                          .value_or(std::vector<ContactInteractionDto>{});
  return view;
}

}  // namespace varmello::vault
