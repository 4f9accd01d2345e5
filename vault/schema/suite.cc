// The suite batch: notes and clipboard, automations and the agent workforce, cloud-storage
// connections, the job queue with its credits and model catalogue, companies and the CRM
// catalogues; then the columns later versions added, then the seed rows.

#include "vault/db/sqlite.h"
#include "vault/schema/added_columns_internal.h"
#include "vault/schema/schema.h"

namespace varmello::vault {
namespace {

// Brings the suite's tables in a vault up to date in three stages: CREATE statements, later
// columns, seed rows. New and old vaults take the same path, since IF NOT EXISTS passes over what
// is there and the CREATE text lacks the later columns. An edit to a CREATE TABLE therefore
// reaches new vaults only, and a new column belongs in kSuiteAddedColumns. No table here declares
// a foreign key, so SQLite neither rejects a shard with an unknown job_id nor removes shards along
// with their job.
constexpr std::string_view kSuiteBatch = R"sql(
CREATE TABLE IF NOT EXISTS notes (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT 'default',
  pinned INTEGER NOT NULL DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0,
  labels_json TEXT NOT NULL DEFAULT '[]',
  checklist_json TEXT NOT NULL DEFAULT '[]',
  linked_project_id TEXT NOT NULL DEFAULT '',
  linked_task_id TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_notes_updated ON notes(pinned DESC, updated_at_ms DESC);
CREATE INDEX IF NOT EXISTS idx_notes_board ON notes(archived, pinned DESC, updated_at_ms DESC);

CREATE TABLE IF NOT EXISTS automations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  trigger_kind TEXT NOT NULL DEFAULT 'schedule',
  schedule_kind TEXT NOT NULL DEFAULT 'interval',
  schedule_expr TEXT NOT NULL DEFAULT '',
  interval_minutes INTEGER NOT NULL DEFAULT 60,
  event_type TEXT NOT NULL DEFAULT '',
  action_kind TEXT NOT NULL DEFAULT 'create_task',
  action_config_json TEXT NOT NULL DEFAULT '{}',
  last_run_ms INTEGER NOT NULL DEFAULT 0,
  next_run_ms INTEGER NOT NULL DEFAULT 0,
  last_status TEXT NOT NULL DEFAULT 'idle',
  run_count INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS automation_runs (
  id TEXT PRIMARY KEY,
  automation_id TEXT NOT NULL,
  status TEXT NOT NULL,
  trigger_source TEXT NOT NULL DEFAULT 'manual',
  output TEXT NOT NULL DEFAULT '',
  duration_ms INTEGER NOT NULL DEFAULT 0,
  started_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_auto_runs_auto ON automation_runs(automation_id, started_at_ms DESC);

CREATE TABLE IF NOT EXISTS agent_blueprints (
  agent_id TEXT PRIMARY KEY,
  persona TEXT NOT NULL DEFAULT '',
  system_prompt TEXT NOT NULL DEFAULT '',
  human_loop_mode TEXT NOT NULL DEFAULT 'on_the_loop',
  escalation_rule TEXT NOT NULL DEFAULT '',
  files_json TEXT NOT NULL DEFAULT '[]',
  folders_json TEXT NOT NULL DEFAULT '[]',
  memory_json TEXT NOT NULL DEFAULT '[]',
  graph_json TEXT NOT NULL DEFAULT '[]',
  mcps_json TEXT NOT NULL DEFAULT '[]',
  apis_json TEXT NOT NULL DEFAULT '[]',
  tools_json TEXT NOT NULL DEFAULT '[]',
  skills_json TEXT NOT NULL DEFAULT '[]',
  guardrails_json TEXT NOT NULL DEFAULT '[]',
  evals_json TEXT NOT NULL DEFAULT '[]',
  orchestration_json TEXT NOT NULL DEFAULT '[]',
  subagents_json TEXT NOT NULL DEFAULT '[]',
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS agent_squads (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  leader_agent_id TEXT NOT NULL DEFAULT '',
  member_agent_ids_json TEXT NOT NULL DEFAULT '[]',
  strategy TEXT NOT NULL DEFAULT 'supervisor',
  shared_memory TEXT NOT NULL DEFAULT '',
  talk_channel_id TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS agent_workflows (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  trigger_kind TEXT NOT NULL DEFAULT 'manual',
  squad_id TEXT NOT NULL DEFAULT '',
  steps_json TEXT NOT NULL DEFAULT '[]',
  enabled INTEGER NOT NULL DEFAULT 1,
  last_run_ms INTEGER NOT NULL DEFAULT 0,
  last_status TEXT NOT NULL DEFAULT 'idle',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS agent_protocols (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  event_trigger TEXT NOT NULL DEFAULT 'on_error',
  severity TEXT NOT NULL DEFAULT 'medium',
  condition_expr TEXT NOT NULL DEFAULT '',
  actions_json TEXT NOT NULL DEFAULT '[]',
  enabled INTEGER NOT NULL DEFAULT 1,
  triggered_count INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS cloud_connections (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  provider TEXT NOT NULL,
  host TEXT NOT NULL DEFAULT '',
  port INTEGER NOT NULL DEFAULT 0,
  bucket TEXT NOT NULL DEFAULT '',
  region TEXT NOT NULL DEFAULT '',
  remote_path TEXT NOT NULL DEFAULT '/',
  username TEXT NOT NULL DEFAULT '',
  vault_secret_id TEXT NOT NULL DEFAULT '',
  sync_mode TEXT NOT NULL DEFAULT 'structure',
  status TEXT NOT NULL DEFAULT 'untested',
  last_checked_ms INTEGER NOT NULL DEFAULT 0,
  last_error TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS queue_jobs (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  job_type TEXT NOT NULL DEFAULT 'photo_ai_batch',
  distribution_mode TEXT NOT NULL DEFAULT 'own_machines',
  encryption_scheme TEXT NOT NULL DEFAULT 'mlkem768_x25519_blake3_chacha20',
  zero_knowledge_blind INTEGER NOT NULL DEFAULT 1,
  source_folder_uri TEXT NOT NULL DEFAULT '',
  output_folder_uri TEXT NOT NULL DEFAULT '',
  model_id TEXT NOT NULL DEFAULT '',
  params_json TEXT NOT NULL DEFAULT '{}',
  total_shards INTEGER NOT NULL DEFAULT 1,
  completed_shards INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'queued',
  estimated_credits REAL NOT NULL DEFAULT 0,
  settled_credits REAL NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS queue_shards (
  id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL,
  shard_index INTEGER NOT NULL,
  input_ref TEXT NOT NULL DEFAULT '',
  payload_commitment_hash TEXT NOT NULL DEFAULT '',
  pq_envelope_id TEXT NOT NULL DEFAULT '',
  assigned_node_id TEXT NOT NULL DEFAULT '',
  assigned_node_name TEXT NOT NULL DEFAULT '',
  is_community_worker INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'pending',
  result_summary TEXT NOT NULL DEFAULT '',
  reward_credits REAL NOT NULL DEFAULT 0,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_queue_shards_job ON queue_shards(job_id, shard_index ASC);

CREATE TABLE IF NOT EXISTS vurad_credit_ledger (
  id TEXT PRIMARY KEY,
  direction TEXT NOT NULL,
  amount REAL NOT NULL,
  job_id TEXT NOT NULL DEFAULT '',
  shard_id TEXT NOT NULL DEFAULT '',
  node_name TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_credit_ledger_time ON vurad_credit_ledger(created_at_ms DESC);

CREATE TABLE IF NOT EXISTS model_registry (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  family TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT 'llm',
  provider TEXT NOT NULL DEFAULT 'quendrial_vurad',
  format TEXT NOT NULL DEFAULT 'mlx',
  quantization TEXT NOT NULL DEFAULT '4bit',
  parameters_label TEXT NOT NULL DEFAULT '',
  min_ram_gb INTEGER NOT NULL DEFAULT 8,
  min_vram_gb INTEGER NOT NULL DEFAULT 0,
  disk_gb REAL NOT NULL DEFAULT 4.0,
  requires_apple_silicon INTEGER NOT NULL DEFAULT 0,
  os_support_json TEXT NOT NULL DEFAULT '["macos","linux","windows"]',
  dependencies_json TEXT NOT NULL DEFAULT '[]',
  quendrial_vurad_path TEXT NOT NULL DEFAULT '',
  download_url TEXT NOT NULL DEFAULT '',
  sha256 TEXT NOT NULL DEFAULT '',
  license TEXT NOT NULL DEFAULT 'Apache-2.0',
  description TEXT NOT NULL DEFAULT '',
  local_path TEXT NOT NULL DEFAULT '',
  installed INTEGER NOT NULL DEFAULT 0,
  download_status TEXT NOT NULL DEFAULT 'remote',
  download_progress INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS companies (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  company_type TEXT NOT NULL DEFAULT 'client',
  parent_company_id TEXT NOT NULL DEFAULT '',
  tax_number TEXT NOT NULL DEFAULT '',
  registration_number TEXT NOT NULL DEFAULT '',
  industry TEXT NOT NULL DEFAULT '',
  website TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  billing_address TEXT NOT NULL DEFAULT '',
  bank_iban TEXT NOT NULL DEFAULT '',
  quendrial_org_id TEXT NOT NULL DEFAULT '',
  quendrial_org_name TEXT NOT NULL DEFAULT '',
  tags_json TEXT NOT NULL DEFAULT '[]',
  groups_json TEXT NOT NULL DEFAULT '[]',
  notes TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS agent_contact_meta (
  agent_id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL DEFAULT '',
  organization_ids_json TEXT NOT NULL DEFAULT '[]',
  tags_json TEXT NOT NULL DEFAULT '[]',
  groups_json TEXT NOT NULL DEFAULT '[]',
  notes TEXT NOT NULL DEFAULT '',
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS clipboard_items (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL DEFAULT 'text',
  title TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  image_data TEXT NOT NULL DEFAULT '',
  source_app TEXT NOT NULL DEFAULT '',
  tags_json TEXT NOT NULL DEFAULT '[]',
  pinned INTEGER NOT NULL DEFAULT 0,
  favorite INTEGER NOT NULL DEFAULT 0,
  workspace_id TEXT NOT NULL DEFAULT '',
  sync_scope TEXT NOT NULL DEFAULT 'default',
  share_scope TEXT NOT NULL DEFAULT 'private',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_clipboard_updated ON clipboard_items(pinned DESC, updated_at_ms DESC);

CREATE TABLE IF NOT EXISTS vault_seed_marks (
  name TEXT PRIMARY KEY,
  created_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS contact_custom_field_defs (
  id TEXT PRIMARY KEY,
  entity_scope TEXT NOT NULL DEFAULT 'both',
  key TEXT NOT NULL,
  label TEXT NOT NULL,
  field_type TEXT NOT NULL DEFAULT 'text',
  options_json TEXT NOT NULL DEFAULT '[]',
  required INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS contact_groups_catalog (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  color TEXT NOT NULL DEFAULT '#2563eb',
  icon TEXT NOT NULL DEFAULT 'users',
  description TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS contact_interactions (
  id TEXT PRIMARY KEY,
  entity_kind TEXT NOT NULL DEFAULT 'person',
  entity_id TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'note',
  direction TEXT NOT NULL DEFAULT 'outbound',
  subject TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL DEFAULT '',
  occurred_at_ms INTEGER NOT NULL,
  next_followup_ms INTEGER NOT NULL DEFAULT 0,
  created_by TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_contact_interactions_entity ON contact_interactions(entity_kind, entity_id, occurred_at_ms DESC);
)sql";

// Default for a column that holds a JSON object, where kEmptyList serves those that hold a list.
// Rows older than the column read as '{}', so custom_fields_json can be parsed without a special
// case for old contacts or companies; an empty text would not be valid JSON. NOT NULL comes with a
// non-null default in each definition spelled out here, because SQLite refuses to add a NOT NULL
// column without one.
constexpr std::string_view kEmptyObject = "TEXT NOT NULL DEFAULT '{}'";
// Serves flags, counts and millisecond times alike. The contacts table is created with
// created_at_ms alone, so a contact older than the updated_at_ms column reads 0 there, not its
// creation time. An ascending sort on that column puts such rows before the dated ones until
// something writes a time to them.
constexpr std::string_view kZero = "INTEGER NOT NULL DEFAULT 0";
// REAL, since threshold_mb and deal_value can hold fractions. The type also decides how whole
// numbers are kept: SQLite turns 1500 into 1500.0 on the way into such a column, and division in
// SQL then keeps its fraction, 1500.0 / 1000 being 1.5 where integers give 1.
constexpr std::string_view kRealZero = "REAL NOT NULL DEFAULT 0";
// Shared by crm_stage of contacts and companies and by company_status. Changing the word affects
// only columns added afterwards; a vault that already has the column keeps 'active' as its default
// and in its rows, so queries would have to expect both.
constexpr std::string_view kActive = "TEXT NOT NULL DEFAULT 'active'";
// ISO 4217 code of the Hungarian forint. Rows older than the column get it too: an old company
// reads deal_currency 'HUF' beside a deal_value of 0, so the code alone does not show that a deal
// was entered.
constexpr std::string_view kHuf = "TEXT NOT NULL DEFAULT 'HUF'";

// In the order the checks run: automations, cloud_connections, contacts, companies, notes.
constexpr AddedColumn kSuiteAddedColumns[] = {
    {"automations", "watch_path", kEmpty},
    {"automations", "threshold_mb", kRealZero},
    {"automations", "threshold_count", kZero},
    {"automations", "condition_logic", "TEXT NOT NULL DEFAULT 'all'"},
    {"automations", "conditions_json", kEmptyList},
    {"automations", "actions_json", kEmptyList},
    {"automations", "cooldown_minutes", "INTEGER NOT NULL DEFAULT 15"},

    {"cloud_connections", "usage_mode", "TEXT NOT NULL DEFAULT 'backup_only'"},
    {"cloud_connections", "mount_label", kEmpty},
    {"cloud_connections", "mount_local_dir", kEmpty},
    {"cloud_connections", "mounted", kZero},
    {"cloud_connections", "backup_schedule", "TEXT NOT NULL DEFAULT 'manual'"},
    {"cloud_connections", "backup_source_uri", kEmpty},

    {"contacts", "title", kEmpty},
    {"contacts", "company_id", kEmpty},
    {"contacts", "organization_ids_json", kEmptyList},
    {"contacts", "tags_json", kEmptyList},
    {"contacts", "groups_json", kEmptyList},
    {"contacts", "department", kEmpty},
    {"contacts", "manager_contact_id", kEmpty},
    {"contacts", "org_position", kEmpty},
    {"contacts", "salutation", kEmpty},
    {"contacts", "first_name", kEmpty},
    {"contacts", "last_name", kEmpty},
    {"contacts", "extra_emails_json", kEmptyList},
    {"contacts", "extra_phones_json", kEmptyList},
    {"contacts", "whatsapp", kEmpty},
    {"contacts", "telegram", kEmpty},
    {"contacts", "signal_handle", kEmpty},
    {"contacts", "preferred_language", kEmpty},
    {"contacts", "timezone", kEmpty},
    {"contacts", "birthday", kEmpty},
    {"contacts", "nameday", kEmpty},
    {"contacts", "linkedin_url", kEmpty},
    {"contacts", "website", kEmpty},
    {"contacts", "address", kEmpty},
    {"contacts", "tax_id", kEmpty},
    {"contacts", "gdpr_consent_status", "TEXT NOT NULL DEFAULT 'unknown'"},
    {"contacts", "gdpr_legal_basis", kEmpty},
    {"contacts", "gdpr_consent_date", kEmpty},
    {"contacts", "crm_stage", kActive},
    {"contacts", "deal_value", kRealZero},
    {"contacts", "deal_currency", kHuf},
    {"contacts", "owner_contact_id", kEmpty},
    {"contacts", "next_followup_ms", kZero},
    {"contacts", "custom_fields_json", kEmptyObject},
    {"contacts", "merged_into_id", kEmpty},
    {"contacts", "updated_at_ms", kZero},

    {"companies", "org_department", kEmpty},
    {"companies", "short_name", kEmpty},
    {"companies", "legal_form", kEmpty},
    {"companies", "company_status", kActive},
    {"companies", "eu_vat_number", kEmpty},
    {"companies", "ksh_stat_code", kEmpty},
    {"companies", "founding_date", kEmpty},
    {"companies", "teaor_primary", kEmpty},
    {"companies", "teaor_secondary_json", kEmptyList},
    {"companies", "registered_capital", kEmpty},
    {"companies", "currency", kHuf},
    {"companies", "authorized_signatories_json", kEmptyList},
    {"companies", "owners_ubo_json", kEmptyList},
    {"companies", "headcount_tier", kEmpty},
    {"companies", "annual_revenue_tier", kEmpty},
    {"companies", "sites_branches_json", kEmptyList},
    {"companies", "bank_accounts_json", kEmptyList},
    {"companies", "payment_terms_days", "INTEGER NOT NULL DEFAULT 30"},
    {"companies", "billing_email", kEmpty},
    {"companies", "sla_level", kEmpty},
    {"companies", "linkedin_url", kEmpty},
    {"companies", "crm_stage", kActive},
    {"companies", "deal_value", kRealZero},
    {"companies", "deal_currency", kHuf},
    {"companies", "owner_contact_id", kEmpty},
    {"companies", "next_followup_ms", kZero},
    {"companies", "custom_fields_json", kEmptyObject},
    {"companies", "merged_into_id", kEmpty},

    {"notes", "folder", kEmpty},
    {"notes", "parent_note_id", kEmpty},
    {"notes", "attachments_json", kEmptyList},
    {"notes", "sync_scope", "TEXT NOT NULL DEFAULT 'default'"},
    {"notes", "share_scope", "TEXT NOT NULL DEFAULT 'private'"},
};
// Counts the list at compile time: 7 for automations, 6 for cloud_connections, 35 for contacts, 28
// for companies and 5 for notes make 81. An entry lost in a merge or pasted twice stops the build
// instead of changing the schema unnoticed. Adding a column on purpose means raising the number in
// the same change. Only the count is checked: a misspelt table or column name gets past it.
static_assert(std::size(kSuiteAddedColumns) == 81);

}  // namespace

// Needs the contacts table that init_superapp_schema creates: the batch here has no such table,
// while the column list and the index below both work on it. The call can be repeated at every
// open, because the batch and the index skip what exists and each seed decides for itself whether
// it has work. now_ms is used for the seeded rows only. The first failing step returns its error
// and the later ones do not run; another call starts from the top and passes over what was
// finished.
base::Result<void> init_suite_schema(db::Connection& connection, std::uint64_t now_ms) {
  // Comes first, since the later steps expect their tables, down to vault_seed_marks, which the
  // clipboard seed reads. IF NOT EXISTS compares names, not definitions: idx_notes_board rewritten
  // with other columns under the same name would stay as it was in an existing vault, so a changed
  // index needs a new name or a DROP.
  auto created = connection.execute_batch(kSuiteBatch);
  if (!created) {
    // TRY would hand the database error up bare, so this step is spelled out to say which schema
    // failed and to keep the original error as the cause. The error is moved out of created, which
    // is not used again.
    return base::Error::io("Failed to initialize Quendrial suite schema")
        .with_cause(std::move(created).error());
  }
  // Has to come between the batch and the index. contacts gets merged_into_id from this list and
  // not from its CREATE TABLE, so even on a new vault the index statement would fail on an unknown
  // column if it ran earlier or sat in kSuiteBatch. SQLite appends added columns at the end of a
  // table, so their position differs from what the CREATE text suggests; SQL that names its
  // columns, as the seed inserts do, does not depend on it.
  TRY(ensure_columns(connection, kSuiteAddedColumns));
  // The directory finds the profiles merged into the people of a page by this column.
  TRY(connection.execute(
      "CREATE INDEX IF NOT EXISTS idx_contacts_merged_into ON contacts(merged_into_id)"));
  // The seeds run last because they insert into tables the batch provides. They work on separate
  // tables and none reads another's rows, so their order among themselves matters only on failure:
  // an error in one keeps those after it from running.
  TRY(seed_initial_vurad_credits(connection, now_ms));
  TRY(seed_default_model_catalog(connection, now_ms));
  return seed_default_clipboard_items(connection, now_ms);
}

}  // namespace varmello::vault
