// The super-app batch: the tables of the collaboration modules, then the columns later versions
// added to five of them.

#include "vault/db/sqlite.h"
#include "vault/schema/added_columns_internal.h"
#include "vault/schema/schema.h"

namespace varmello::vault {
namespace {

// Creates the tables of the collaboration modules and then adds later columns to projects,
// project_tasks, devices, talk_channels and talk_messages; it writes no rows. References between
// tables are plain text ids without foreign keys, so SQLite leaves a deleted project's folders and
// tasks in place. Creation times have no default, so an insert that omits one fails. The contacts
// table starts here with its basic columns and is extended by init_suite_schema, which therefore
// runs later. SQL comments in the batch reach to the end of their line, so joining lines would
// swallow the statement that follows.
constexpr std::string_view kSuperAppBatch = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active',
  color TEXT NOT NULL DEFAULT '#2563eb',
  tags_json TEXT NOT NULL DEFAULT '[]',
  owner_email TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS project_folders (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  label TEXT NOT NULL,
  uri TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'local',
  drive_id TEXT NOT NULL DEFAULT '',
  machine_name TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_project_folders_project ON project_folders(project_id);

CREATE TABLE IF NOT EXISTS project_tasks (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'todo',
  priority TEXT NOT NULL DEFAULT 'medium',
  assignee TEXT NOT NULL DEFAULT '',
  due_date TEXT NOT NULL DEFAULT '',
  attachments_json TEXT NOT NULL DEFAULT '[]',
  source_ref TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_project_tasks_project ON project_tasks(project_id);
CREATE INDEX IF NOT EXISTS idx_project_tasks_source_ref ON project_tasks(source_ref);

CREATE TABLE IF NOT EXISTS talk_channels (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  topic TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'channel',
  project_id TEXT NOT NULL DEFAULT '',
  linked_folder_uri TEXT NOT NULL DEFAULT '',
  participants_json TEXT NOT NULL DEFAULT '[]',
  meeting_notes TEXT NOT NULL DEFAULT '',
  whiteboard_json TEXT NOT NULL DEFAULT '[]',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS talk_messages (
  id TEXT PRIMARY KEY,
  channel_id TEXT NOT NULL,
  sender TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'text',
  body TEXT NOT NULL,
  translated_body TEXT NOT NULL DEFAULT '',
  lang TEXT NOT NULL DEFAULT 'hu',
  attachment_uri TEXT NOT NULL DEFAULT '',
  attachment_name TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_talk_messages_channel ON talk_messages(channel_id, created_at_ms ASC);
CREATE INDEX IF NOT EXISTS idx_talk_messages_created ON talk_messages(created_at_ms);
-- Rooms deleted on this machine, with the time of the deletion: the copies other machines still
-- hold of such a room, and its older messages, do not bring it back.
CREATE TABLE IF NOT EXISTS talk_channel_deletions (
  id TEXT PRIMARY KEY,
  deleted_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS remote_hosts (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  peer_id TEXT NOT NULL DEFAULT '',
  host_os TEXT NOT NULL DEFAULT '',
  endpoint_url TEXT NOT NULL DEFAULT '',
  access_pin TEXT NOT NULL DEFAULT '',
  unattended_enabled INTEGER NOT NULL DEFAULT 0,
  kind TEXT NOT NULL DEFAULT 'desktop',
  notes TEXT NOT NULL DEFAULT '',
  last_seen_ms INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS share_links (
  id TEXT PRIMARY KEY,
  slug TEXT NOT NULL UNIQUE,
  target_uri TEXT NOT NULL,
  target_name TEXT NOT NULL,
  permission TEXT NOT NULL DEFAULT 'download',
  password_hint TEXT NOT NULL DEFAULT '',
  expires_at_ms INTEGER NOT NULL DEFAULT 0,
  download_count INTEGER NOT NULL DEFAULT 0,
  max_downloads INTEGER NOT NULL DEFAULT 0,
  public_url TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT '',
  revoked INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_share_links_slug ON share_links(slug);

CREATE TABLE IF NOT EXISTS contacts (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  company TEXT NOT NULL DEFAULT '',
  role_tag TEXT NOT NULL DEFAULT 'colleague',
  quendrial_id TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'manual',
  notes TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS tickets (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT 'support',
  priority TEXT NOT NULL DEFAULT 'medium',
  status TEXT NOT NULL DEFAULT 'open',
  body TEXT NOT NULL DEFAULT '',
  external_url TEXT NOT NULL DEFAULT '',
  created_by TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS agents (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  provider TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'cli',
  endpoint_url TEXT NOT NULL DEFAULT '',
  model_name TEXT NOT NULL DEFAULT '',
  binary_path TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'configured',
  capabilities_json TEXT NOT NULL DEFAULT '[]',
  notes TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS agent_sessions (
  id TEXT PRIMARY KEY,
  agent_id TEXT NOT NULL,
  agent_name TEXT NOT NULL,
  provider TEXT NOT NULL,
  project_id TEXT NOT NULL DEFAULT '',
  task_id TEXT NOT NULL DEFAULT '',
  talk_channel_id TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'active',
  prompt TEXT NOT NULL DEFAULT '',
  response_text TEXT NOT NULL DEFAULT '',
  ingested_tasks_json TEXT NOT NULL DEFAULT '[]',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_agent_sessions_project ON agent_sessions(project_id, updated_at_ms DESC);

CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY,
  device_name TEXT NOT NULL,
  custom_name TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '#1d6fe0',
  os TEXT NOT NULL DEFAULT '',
  peer_id TEXT NOT NULL DEFAULT '',
  owner_sub TEXT NOT NULL DEFAULT '',
  owner_name TEXT NOT NULL DEFAULT '',
  owner_email TEXT NOT NULL DEFAULT '',
  logged_in_users_json TEXT NOT NULL DEFAULT '[]',
  last_seen_ms INTEGER NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '',
  updated_at_ms INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS role_definitions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '#2563eb',
  subject_type TEXT NOT NULL DEFAULT 'employee',
  machine_access_level TEXT NOT NULL DEFAULT 'read_all',
  storage_scope_kind TEXT NOT NULL DEFAULT 'specific_drives',
  storage_targets_json TEXT NOT NULL DEFAULT '[]',
  storage_actions_json TEXT NOT NULL DEFAULT '["read"]',
  ai_model_allowed INTEGER NOT NULL DEFAULT 1,
  ai_allowed_models_json TEXT NOT NULL DEFAULT '[]',
  ai_daily_token_limit INTEGER NOT NULL DEFAULT 50000,
  ai_monthly_token_limit INTEGER NOT NULL DEFAULT 1000000,
  channel_perms_json TEXT NOT NULL DEFAULT '{"read":true,"draft":true,"reply":false,"edit":false,"delete":false}',
  allowed_modules_json TEXT NOT NULL DEFAULT '["varmello","wendolary","haldervinor","murrowen","drives"]',
  allowed_widgets_json TEXT NOT NULL DEFAULT '["storage-meter","sync-pulse"]',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS role_assignments (
  id TEXT PRIMARY KEY,
  role_id TEXT NOT NULL,
  subject_type TEXT NOT NULL DEFAULT 'employee',
  subject_id TEXT NOT NULL,
  subject_label TEXT NOT NULL DEFAULT '',
  machine_ids_json TEXT NOT NULL DEFAULT '[]',
  workspace_ids_json TEXT NOT NULL DEFAULT '[]',
  channel_ids_json TEXT NOT NULL DEFAULT '[]',
  granted_by TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_role_assignments_role ON role_assignments(role_id, updated_at_ms DESC);

CREATE TABLE IF NOT EXISTS connect_channels (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  provider TEXT NOT NULL,
  auth_mode TEXT NOT NULL DEFAULT 'api_key',
  vault_secret_key TEXT NOT NULL DEFAULT '',
  endpoint_url TEXT NOT NULL DEFAULT '',
  sync_scope TEXT NOT NULL DEFAULT 'local_only',
  enabled INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL DEFAULT 'local_ready',
  default_role_perms_json TEXT NOT NULL DEFAULT '{"read":true,"draft":true,"reply":false,"edit":false,"delete":false}',
  allowed_agent_ids_json TEXT NOT NULL DEFAULT '[]',
  config_json TEXT NOT NULL DEFAULT '{}',
  last_activity_ms INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS connect_messages (
  id TEXT PRIMARY KEY,
  channel_id TEXT NOT NULL,
  direction TEXT NOT NULL DEFAULT 'inbound',
  sender_kind TEXT NOT NULL DEFAULT 'human',
  sender_label TEXT NOT NULL DEFAULT '',
  subject TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'received',
  reply_to_id TEXT NOT NULL DEFAULT '',
  metadata_json TEXT NOT NULL DEFAULT '{}',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_connect_messages_channel ON connect_messages(channel_id, created_at_ms DESC);
-- Items pulled from a provider (a Telegram update id), one row per channel and key, so that an
-- item is imported once however many pollers race.
CREATE TABLE IF NOT EXISTS connect_inbound_keys (
  channel_id TEXT NOT NULL,
  inbound_key TEXT NOT NULL,
  message_id TEXT NOT NULL,
  PRIMARY KEY (channel_id, inbound_key)
);
-- The tokens of outside MCP agents: only each token's SHA-256 is kept, with its first
-- characters to recognise it by.
CREATE TABLE IF NOT EXISTS mcp_agent_tokens (
  id TEXT PRIMARY KEY,
  agent_id TEXT NOT NULL,
  token_sha256_hex TEXT NOT NULL UNIQUE,
  token_prefix TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  last_used_at_ms INTEGER
);
CREATE INDEX IF NOT EXISTS idx_mcp_agent_tokens_agent ON mcp_agent_tokens(agent_id);
)sql";

// In the order the checks run.
constexpr AddedColumn kSuperAppAddedColumns[] = {
    {"projects", "client_name", kEmpty},
    {"projects", "owner_name", kEmpty},
    {"projects", "start_date", kEmpty},
    {"projects", "due_date", kEmpty},
    {"projects", "budget", kEmpty},
    {"projects", "priority", "TEXT NOT NULL DEFAULT 'medium'"},
    {"projects", "repository_url", kEmpty},
    {"projects", "members_json", kEmptyList},
    {"projects", "parent_id", kEmpty},
    {"projects", "department", kEmpty},
    {"projects", "boards_json", kEmptyList},
    {"project_tasks", "folder_uri", kEmpty},
    {"project_tasks", "checklist_json", kEmptyList},
    {"project_tasks", "board_id", "TEXT NOT NULL DEFAULT 'default'"},
    {"project_tasks", "parent_task_id", kEmpty},
    {"devices", "description", kEmpty},
    {"devices", "physical_location", kEmpty},
    {"devices", "group_name", kEmpty},
    {"devices", "owner_contact_id", kEmpty},
    {"devices", "owner_company_id", kEmpty},
    {"devices", "allowed_contact_ids_json", kEmptyList},
    {"talk_channels", "target_type", "TEXT NOT NULL DEFAULT 'room'"},
    {"talk_channels", "target_id", kEmpty},
    {"talk_channels", "target_label", kEmpty},
    {"talk_channels", "target_meta_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"talk_channels", "created_by_device", kEmpty},
    {"talk_channels", "created_by_sub", kEmpty},
    {"talk_channels", "linked_folder_from_peer", "INTEGER NOT NULL DEFAULT 0"},
    {"talk_messages", "sender_type", "TEXT NOT NULL DEFAULT 'user'"},
    {"talk_messages", "sender_quendrial_id", kEmpty},
    {"talk_messages", "sender_email", kEmpty},
    {"talk_messages", "sender_verified", "INTEGER NOT NULL DEFAULT 0"},
    {"talk_messages", "sender_device_id", kEmpty},
    {"talk_messages", "sender_device_name", kEmpty},
    {"talk_messages", "sender_device_os", kEmpty},
    {"talk_messages", "sender_agent_id", kEmpty},
    {"talk_messages", "sender_agent_provider", kEmpty},
    {"talk_messages", "sender_agent_model", kEmpty},
    {"talk_messages", "delivery_status", "TEXT NOT NULL DEFAULT 'local'"},
    {"talk_messages", "delivered_peers_json", kEmptyList},
    {"talk_messages", "attachments_json", kEmptyList},
    {"talk_messages", "sender_avatar_url", kEmpty},
};
// The parts are 11 for projects, 4 for project_tasks, 6 for devices, 7 for talk_channels and 14
// for talk_messages, 42 together. A dropped or doubled entry breaks the build; a new column needs
// the number raised with it. The defaults in the list are also what rows older than a column read:
// an old message shows sender_type 'user', sender_verified 0 and delivery_status 'local', so a
// default has to be true of existing rows and not merely convenient for new ones.
static_assert(std::size(kSuperAppAddedColumns) == 42);

}  // namespace

// Has to succeed before init_suite_schema is called on the same vault. That function adds 35
// columns to contacts, among them merged_into_id, and builds an index on it, and SQLite reports an
// error for an index on a table that does not exist. No time is passed in, because nothing is
// seeded here. Repeating the call on an up-to-date vault leaves the tables and their rows as they
// are, so it can run at every open without first asking which version wrote the vault.
base::Result<void> init_superapp_schema(db::Connection& connection) {
  // Each index stands after its table in the text, as the statements run in order. A batch that
  // stops at an error can be run again, since IF NOT EXISTS passes over the part already made.
  // Uniqueness is left to the database for share_links.slug, for token_sha256_hex and for the pair
  // of channel_id and inbound_key, so a duplicate insert fails there without a lookup beforehand.
  // last_used_at_ms is the one time column that may be NULL, so code reading a token has to allow
  // for a missing value, where last_seen_ms gives 0.
  auto created = connection.execute_batch(kSuperAppBatch);
  if (!created) {
    // The message names the schema that failed, and the database's own error travels inside it as
    // the cause. Only the batch is wrapped this way: an error from the column step below goes up
    // as ensure_columns returns it, so seeing this text means that the CREATE statements failed
    // and that no column was checked in this call.
    return base::Error::io("Failed to initialize Super App schema")
        .with_cause(std::move(created).error());
  }
  // Needed on new vaults as well, because the CREATE text does not contain these columns: a new
  // projects table has 9 columns after the batch and 20 once the 11 listed ones are in. In an
  // older vault that already has 5 of the 11, the other 6 are what is left to add. Copying an
  // entry into its CREATE TABLE would do nothing for existing vaults, where that statement is
  // skipped, so the list remains the one place that reaches both. The result is returned as it is,
  // since no step follows.
  return ensure_columns(connection, kSuperAppAddedColumns);
}

}  // namespace varmello::vault
