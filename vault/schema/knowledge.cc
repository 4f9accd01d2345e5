// The last two batches of the bootstrap: the knowledge base (with its full-text table and the
// confidential-compute workers) and document anonymisation (with its full-text table).

#include "vault/anonymisation_labels.h"
#include "vault/db/sqlite.h"
#include "vault/schema/schema.h"

namespace varmello::vault {
namespace {

// The full-text table holds its own copy of the text, and no trigger here ties it to brain_docs:
// code that inserts, changes or deletes a document has to do the same in brain_docs_fts, matching
// rows by doc_id, which is stored but not searchable. The columns ending in _json default to '[]',
// so a row written without them still holds a valid empty list. Since the statements skip what
// already exists, a column added to this text reaches new databases only; existing ones need an
// ensure_column entry as well.
constexpr std::string_view kBrainBatch = R"sql(
CREATE TABLE IF NOT EXISTS brain_docs (
  id TEXT PRIMARY KEY,
  source_kind TEXT NOT NULL,
  source_uri TEXT NOT NULL,
  source_machine TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL,
  mime_or_ext TEXT NOT NULL DEFAULT '',
  content_blake3 TEXT NOT NULL DEFAULT '',
  markdown_anonymized TEXT NOT NULL,
  pii_session_id TEXT NOT NULL,
  pii_tokens_count INTEGER NOT NULL DEFAULT 0,
  secrets_redacted_count INTEGER NOT NULL DEFAULT 0,
  sensitivity TEXT NOT NULL DEFAULT 'internal',
  allowed_role_ids_json TEXT NOT NULL DEFAULT '[]',
  allowed_agent_ids_json TEXT NOT NULL DEFAULT '[]',
  tags_json TEXT NOT NULL DEFAULT '[]',
  byte_size INTEGER NOT NULL DEFAULT 0,
  indexed_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_brain_docs_kind ON brain_docs(source_kind, updated_at_ms DESC);
CREATE INDEX IF NOT EXISTS idx_brain_docs_uri ON brain_docs(source_uri);
-- The search orders by these without reading the rows, whose text runs to overflow pages.
CREATE INDEX IF NOT EXISTS idx_brain_docs_updated ON brain_docs(updated_at_ms DESC, id);
CREATE INDEX IF NOT EXISTS idx_brain_docs_id_updated ON brain_docs(id, updated_at_ms);

CREATE VIRTUAL TABLE IF NOT EXISTS brain_docs_fts USING fts5(
  doc_id UNINDEXED, title, markdown_anonymized, tags, source_uri);

CREATE TABLE IF NOT EXISTS brain_watch_rules (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  source_kind TEXT NOT NULL DEFAULT 'folder',
  target_path TEXT NOT NULL DEFAULT '',
  interval_minutes INTEGER NOT NULL DEFAULT 60,
  sensitivity TEXT NOT NULL DEFAULT 'internal',
  allowed_role_ids_json TEXT NOT NULL DEFAULT '[]',
  allowed_agent_ids_json TEXT NOT NULL DEFAULT '[]',
  auto_enrich INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1,
  last_run_ms INTEGER NOT NULL DEFAULT 0,
  last_ingested_count INTEGER NOT NULL DEFAULT 0,
  last_status TEXT NOT NULL DEFAULT 'idle',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS confidential_enclaves (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  provider TEXT NOT NULL DEFAULT 'quendrial_eu_enclave',
  region TEXT NOT NULL DEFAULT 'EU-DE',
  endpoint_url TEXT NOT NULL DEFAULT '',
  attestation_hash TEXT NOT NULL DEFAULT '',
  pq_key_id TEXT NOT NULL DEFAULT '',
  mlkem768_ek_hex TEXT NOT NULL DEFAULT '',
  x25519_pk_hex TEXT NOT NULL DEFAULT '',
  ram_only_zero_retention INTEGER NOT NULL DEFAULT 1,
  max_sensitivity TEXT NOT NULL DEFAULT 'restricted',
  hourly_vad_rate REAL NOT NULL DEFAULT 4.0,
  enabled INTEGER NOT NULL DEFAULT 1,
  verified_at_ms INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
)sql";

// The default of `engine_used` is spliced in from kDeterministicEngineLabel.
std::string anonim_batch() {
  // The label becomes an SQL string literal by putting quotes around it, with no escaping, so it
  // must not contain a single quote. SQLite records the default when the table is created, so a
  // later change of the label leaves databases that already have anonim_items with the old one.
  const std::string engine_default = "'" + std::string(kDeterministicEngineLabel) + "'";
  // The raw string is cut right after DEFAULT and goes on with the comma, so the spliced line
  // reads as one column definition with the quoted label in the middle. The items' full-text table
  // is also separate from its base table and has to be written alongside it. The unique index at
  // the end allows a token once per source item: the same token in two items makes two links,
  // while a second link for the same pair is refused. Both columns are NOT NULL, which matters
  // because SQLite treats NULLs in a unique index as different from each other.
  return R"sql(
CREATE TABLE IF NOT EXISTS anonim_jobs (
  id TEXT PRIMARY KEY,
  root_path TEXT NOT NULL,
  include_subfolders INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL DEFAULT 'completed',
  total_files INTEGER NOT NULL DEFAULT 0,
  processed_files INTEGER NOT NULL DEFAULT 0,
  docs_count INTEGER NOT NULL DEFAULT 0,
  images_count INTEGER NOT NULL DEFAULT 0,
  videos_count INTEGER NOT NULL DEFAULT 0,
  contacts_created INTEGER NOT NULL DEFAULT 0,
  pii_tokens_count INTEGER NOT NULL DEFAULT 0,
  secrets_redacted_count INTEGER NOT NULL DEFAULT 0,
  output_dir TEXT NOT NULL DEFAULT '',
  local_model TEXT NOT NULL DEFAULT '',
  warnings_json TEXT NOT NULL DEFAULT '[]',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_anonim_jobs_created ON anonim_jobs(created_at_ms DESC);

CREATE TABLE IF NOT EXISTS anonim_items (
  id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL DEFAULT '',
  source_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  media_kind TEXT NOT NULL DEFAULT 'document',
  ext TEXT NOT NULL DEFAULT '',
  byte_size INTEGER NOT NULL DEFAULT 0,
  markdown_anonymized TEXT NOT NULL DEFAULT '',
  output_md_path TEXT NOT NULL DEFAULT '',
  brain_doc_id TEXT NOT NULL DEFAULT '',
  pii_session_id TEXT NOT NULL DEFAULT '',
  ocr_text TEXT NOT NULL DEFAULT '',
  visual_description TEXT NOT NULL DEFAULT '',
  transcript_text TEXT NOT NULL DEFAULT '',
  tags_json TEXT NOT NULL DEFAULT '[]',
  redacted_image_path TEXT NOT NULL DEFAULT '',
  face_count INTEGER NOT NULL DEFAULT 0,
  faces_redacted_count INTEGER NOT NULL DEFAULT 0,
  face_mode TEXT NOT NULL DEFAULT 'none',
  pii_tokens_count INTEGER NOT NULL DEFAULT 0,
  secrets_redacted_count INTEGER NOT NULL DEFAULT 0,
  linked_contact_ids_json TEXT NOT NULL DEFAULT '[]',
  entity_mappings_json TEXT NOT NULL DEFAULT '[]',
  engine_used TEXT NOT NULL DEFAULT )sql" +
         engine_default + R"sql(,
  warnings_json TEXT NOT NULL DEFAULT '[]',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_anonim_items_updated ON anonim_items(updated_at_ms DESC);
CREATE INDEX IF NOT EXISTS idx_anonim_items_source ON anonim_items(source_path);

CREATE VIRTUAL TABLE IF NOT EXISTS anonim_items_fts USING fts5(
  item_id UNINDEXED, file_name, markdown_anonymized, ocr_text, visual_description,
  transcript_text, tags);

CREATE TABLE IF NOT EXISTS anonim_entity_links (
  id TEXT PRIMARY KEY,
  anon_token TEXT NOT NULL,
  entity_kind TEXT NOT NULL DEFAULT 'person',
  contact_id TEXT NOT NULL DEFAULT '',
  company_id TEXT NOT NULL DEFAULT '',
  display_label TEXT NOT NULL DEFAULT '',
  source_item_id TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_anonim_links_created ON anonim_entity_links(created_at_ms DESC);
CREATE UNIQUE INDEX IF NOT EXISTS idx_anonim_links_uniq ON anonim_entity_links(anon_token, source_item_id);
)sql";
}

}  // namespace

// Can be repeated on a database that already has the tables. It begins no transaction of its own,
// so whether the statements before a failing one are kept depends on the caller's.
base::Result<void> init_brain_schema(db::Connection& connection) {
  auto created = connection.execute_batch(kBrainBatch);
  if (!created) {
    // Puts a fixed message on top and moves the database error in as its cause, so the caller
    // learns which batch failed without losing the reason. The column helpers in the core batch
    // instead pass such errors on unchanged.
    return base::Error::io("Failed to initialize Ysmerwood Vault schema")
        .with_cause(std::move(created).error());
  }
  return base::ok();
}

// Works like init_brain_schema, with a message of its own so that the two batches can be told
// apart when one fails. Its tables hold ids such as brain_doc_id as plain text with no foreign
// key, so creating them does not depend on the knowledge tables being there.
base::Result<void> init_anonim_schema(db::Connection& connection) {
  // The batch text is built anew for each call, and the temporary string lives until execute_batch
  // has returned.
  auto created = connection.execute_batch(anonim_batch());
  if (!created) {
    return base::Error::io("Failed to initialize Palquinder Vault schema")
        .with_cause(std::move(created).error());
  }
  return base::ok();
}

}  // namespace varmello::vault
