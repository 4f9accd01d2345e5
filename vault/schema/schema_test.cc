#include "vault/schema/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/db/sqlite.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

using testing::VaultTest;

// Returns the first column of each row as text, in the order the query gives; no rows give an
// empty vector. An SQL error is not returned to the caller, since each result is unwrapped with
// value().
std::vector<std::string> strings(VaultManager& vault, const std::string& sql) {
  // Declared before the statement, so the statement is destroyed first, while the lock on its
  // connection still exists.
  auto lock = vault.lock_database(DatabaseUser::vault_core).value();
  db::Statement rows = lock.connection().prepare(sql).value();
  std::vector<std::string> out;
  while (rows.step().value()) out.push_back(rows.column_text(0).value());
  return out;
}

// Ordered by cid, the position of a column in its table, so callers can check the order as well as
// the number. A table that does not exist gives an empty list.
std::vector<std::string> column_names(VaultManager& vault, const std::string& table) {
  return strings(vault, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// Everything the bootstrap creates, with the text that created it, and the row count of every
// ordinary table: two databases with equal snapshots hold the same schema and rows.
std::string snapshot(VaultManager& vault) {
  std::string out;
  // The indexes SQLite makes by itself for PRIMARY KEY and UNIQUE have NULL as their sql. Without
  // ifnull the whole line would become NULL, since || with a NULL operand gives NULL. Sorting by
  // name makes two snapshots comparable whatever order the objects were created in.
  for (const std::string& line :
       strings(vault,
               "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_master "
               "ORDER BY name")) {
    out += line + "\n";
  }
  // The first filter leaves out the full-text tables themselves, the second the tables SQLite
  // keeps behind them. In LIKE the underscore stands for any one character, so '%fts_%' matches
  // entries_fts_data but not entries_fts, where nothing follows "fts"; that one is caught by its
  // CREATE VIRTUAL text. The list is complete before the loop starts, so no statement is still
  // reading sqlite_master during the counts.
  for (const std::string& table :
       strings(vault,
               "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE "
               "'CREATE VIRTUAL%' AND name NOT LIKE '%fts_%' ORDER BY name")) {
    out += table + "=" +
           std::to_string(VaultTest::query_int(vault, "SELECT COUNT(*) FROM " + table)) + "\n";
  }
  return out;
}

class SchemaTest : public VaultTest {
 protected:
  // Six processes open the vault at the same moment: each must succeed at the current level.
  void open_in_processes_at_once() {
    constexpr int kProcesses = 6;
    // Each process answers with a string, because a test failure recorded in another process would
    // not reach this one. An error from the open or from reading the level takes the place of the
    // level and so shows up in the comparison below.
    const std::vector<std::string> results =
        testing::run_in_processes_at_once(kProcesses, [&](int) -> std::string {
          auto vault = VaultManager::open(vault_dir());
          if (!vault) return vault.error().to_string();
          auto level = vault->schema_version();
          return level ? "level " + std::to_string(*level) : level.error().to_string();
        });
    // Comparing whole vectors checks the number of answers too: six times "level 2", with none
    // missing.
    EXPECT_EQ(results, std::vector<std::string>(kProcesses, "level 2"));
  }
};

TEST_F(SchemaTest, NewVaultHasEveryTableInWalMode) {
  VaultManager vault = open_vault();
  EXPECT_EQ(query_text(vault, "PRAGMA journal_mode"), "wal");
  // Unlike WAL mode, which is stored in the file, synchronous belongs to a connection, so it has
  // to be read through the vault's own.
  EXPECT_EQ(query_int(vault, "PRAGMA synchronous"), 1);  // NORMAL

  // Ordinary and full-text tables share one list, since sqlite_master records both with type
  // 'table'.
  const std::vector<std::string> tables = {
      // core
      "volumes", "entries", "entries_fts", "vault_secrets", "drives", "drive_sightings",
      "drive_snapshots", "drive_change_events", "audit_chain", "pii_sessions", "vault_containers",
      "connect_device_secrets",
      // super-app
      "projects", "project_folders", "project_tasks", "talk_channels", "talk_messages",
      "talk_channel_deletions", "remote_hosts", "share_links", "contacts", "tickets", "agents",
      "agent_sessions", "devices", "role_definitions", "role_assignments", "connect_channels",
      "connect_messages", "mcp_agent_tokens",
      // suite
      "notes", "automations", "automation_runs", "agent_blueprints", "agent_squads",
      "agent_workflows", "agent_protocols", "cloud_connections", "queue_jobs", "queue_shards",
      "vurad_credit_ledger", "model_registry", "companies", "agent_contact_meta", "clipboard_items",
      "contact_custom_field_defs", "contact_groups_catalog", "contact_interactions",
      "vault_seed_marks",
      // knowledge and anonymisation
      "brain_docs", "brain_docs_fts", "brain_watch_rules", "confidential_enclaves", "anonim_jobs",
      "anonim_items", "anonim_items_fts", "anonim_entity_links"};
  for (const std::string& table : tables) {
    // Adds the table name to a failure message, which would otherwise show only 0 against 1.
    SCOPED_TRACE(table);
    EXPECT_EQ(query_int(vault,
                        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                        "name = '" +
                            table + "'"),
              1);
  }
  // Only indexes with a name of their own are listed, not those SQLite makes for PRIMARY KEY and
  // UNIQUE.
  const std::vector<std::string> indexes = {"idx_entries_blake3",
                                            "idx_entries_volume_dir",
                                            "idx_drive_sightings",
                                            "idx_drive_snapshots",
                                            "idx_drive_changes",
                                            "idx_drive_changes_snapshot",
                                            "idx_audit_chain_ts",
                                            "idx_vault_containers_created",
                                            "idx_project_folders_project",
                                            "idx_project_tasks_project",
                                            "idx_project_tasks_source_ref",
                                            "idx_talk_messages_channel",
                                            "idx_share_links_slug",
                                            "idx_agent_sessions_project",
                                            "idx_role_assignments_role",
                                            "idx_connect_messages_channel",
                                            "idx_notes_updated",
                                            "idx_auto_runs_auto",
                                            "idx_queue_shards_job",
                                            "idx_credit_ledger_time",
                                            "idx_clipboard_updated",
                                            "idx_contact_interactions_entity",
                                            "idx_brain_docs_kind",
                                            "idx_brain_docs_uri",
                                            "idx_anonim_jobs_created",
                                            "idx_anonim_items_updated",
                                            "idx_anonim_items_source",
                                            "idx_anonim_links_created",
                                            "idx_anonim_links_uniq"};
  for (const std::string& index : indexes) {
    SCOPED_TRACE(index);
    EXPECT_EQ(query_int(vault,
                        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                        "name = '" +
                            index + "'"),
              1);
  }
  EXPECT_EQ(column_names(vault, "drives").size(), 32u);
  // Sums are written as the columns of the CREATE TABLE plus those added afterwards, so 10 + 35
  // means 45 columns in contacts.
  EXPECT_EQ(column_names(vault, "contacts").size(), 10u + 35u);
  EXPECT_EQ(column_names(vault, "companies").size(), 20u + 28u);
}

TEST_F(SchemaTest, AddedColumnsFollowTheBatchColumnsInCheckOrder) {
  VaultManager vault = open_vault();
  // The first ten, up to created_at_ms, come from the CREATE TABLE; the other fourteen are added.
  // ALTER TABLE appends each new column at the end, so this order is also the order in which
  // ensure_column is called, and moving a call would break the test.
  const std::vector<std::string> expected = {"id",
                                             "channel_id",
                                             "sender",
                                             "kind",
                                             "body",
                                             "translated_body",
                                             "lang",
                                             "attachment_uri",
                                             "attachment_name",
                                             "created_at_ms",
                                             "sender_type",
                                             "sender_quendrial_id",
                                             "sender_email",
                                             "sender_verified",
                                             "sender_device_id",
                                             "sender_device_name",
                                             "sender_device_os",
                                             "sender_agent_id",
                                             "sender_agent_provider",
                                             "sender_agent_model",
                                             "delivery_status",
                                             "delivered_peers_json",
                                             "attachments_json",
                                             "sender_avatar_url"};
  EXPECT_EQ(column_names(vault, "talk_messages"), expected);
  const std::vector<std::string> notes_tail = {"folder", "parent_note_id", "attachments_json",
                                               "sync_scope", "share_scope"};
  const auto notes = column_names(vault, "notes");
  // Must be an ASSERT: with fewer than 12 columns, begin() + 12 below would point past the end.
  ASSERT_EQ(notes.size(), 12u + 5u);
  EXPECT_EQ(std::vector<std::string>(notes.begin() + 12, notes.end()), notes_tail);
}

TEST_F(SchemaTest, ReopeningChangesNothing) {
  std::string first;
  {
    // The block ends the first vault before the second open, so that open starts from what is in
    // the file.
    VaultManager vault = open_vault();
    first = snapshot(vault);
  }
  VaultManager again = open_vault();
  EXPECT_EQ(snapshot(again), first);
  // Equal snapshots alone would also pass if both opens gave the same wrong counts, so the numbers
  // of seed rows are fixed here. A ledger seed that ran twice would give 2.
  EXPECT_EQ(query_int(again, "SELECT COUNT(*) FROM vurad_credit_ledger"), 1);
  EXPECT_EQ(query_int(again, "SELECT COUNT(*) FROM clipboard_items"), 4);
}

TEST_F(SchemaTest, OldShapedTablesGetTheirMissingColumnsWithDefaults) {
  std::filesystem::create_directories(vault_dir());
  {
    // A plain connection skips the bootstrap, so the file holds just these two tables.
    // talk_messages has only its ten first columns; contacts has its ten and two of the later
    // ones, title and crm_stage, with defaults chosen by the test. The block ends the connection
    // before the vault opens the file.
    db::Connection old = db::Connection::open(vault_dir() / "catalog.db").value();
    ASSERT_TRUE(old.execute_batch(R"sql(
      CREATE TABLE talk_messages (
        id TEXT PRIMARY KEY, channel_id TEXT NOT NULL, sender TEXT NOT NULL,
        kind TEXT NOT NULL DEFAULT 'text', body TEXT NOT NULL,
        translated_body TEXT NOT NULL DEFAULT '', lang TEXT NOT NULL DEFAULT 'hu',
        attachment_uri TEXT NOT NULL DEFAULT '', attachment_name TEXT NOT NULL DEFAULT '',
        created_at_ms INTEGER NOT NULL);
      INSERT INTO talk_messages (id, channel_id, sender, body, created_at_ms)
        VALUES ('m1', 'c1', 'anna', 'szia', 5);
      CREATE TABLE contacts (
        id TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL DEFAULT '',
        phone TEXT NOT NULL DEFAULT '', company TEXT NOT NULL DEFAULT '',
        role_tag TEXT NOT NULL DEFAULT 'colleague', quendrial_id TEXT NOT NULL DEFAULT '',
        source TEXT NOT NULL DEFAULT 'manual', notes TEXT NOT NULL DEFAULT '',
        created_at_ms INTEGER NOT NULL,
        title TEXT NOT NULL DEFAULT 'Dr.', crm_stage TEXT NOT NULL DEFAULT 'lead');
      INSERT INTO contacts (id, name, created_at_ms) VALUES ('p1', 'Péter', 7);
    )sql"));
  }
  VaultManager vault = open_vault();
  // Row m1 was written before these columns existed, so what is read here are the defaults of the
  // added columns, which SQLite applies to rows already present. The text ends in a slash because
  // sender_email is empty; a NULL in any of them would make the whole result NULL.
  EXPECT_EQ(query_text(vault,
                       "SELECT sender_type || '/' || delivery_status || '/' || "
                       "sender_verified || '/' || delivered_peers_json || '/' || "
                       "sender_email FROM talk_messages WHERE id = 'm1'"),
            "user/local/0/[]/");
  // The first three values are defaults of added columns. "Dr." and "lead" come from the old
  // table, so they show that its two later columns kept their values. The 0.0 shows that
  // deal_value is held as a real number, as an integer would read 0.
  EXPECT_EQ(query_text(vault,
                       "SELECT gdpr_consent_status || '/' || deal_currency || '/' || "
                       "deal_value || '/' || title || '/' || crm_stage FROM contacts"),
            "unknown/HUF/0.0/Dr./lead");
  const auto contacts = column_names(vault, "contacts");
  // Twelve columns were there before, so 33 are added to reach 45.
  EXPECT_EQ(contacts.size(), 10u + 35u);  // the two present columns were not added again
}

// Several processes open one vault folder for the first time at the same moment (the service
// and a second instance, a test run and a tool): every open succeeds, each added column exists
// once, the seed rows are there once and the level is the current one.
TEST_F(SchemaTest, ProcessesOpeningAFreshVaultAtOnceAllSucceed) {
  // If two processes both found a column missing and both added it, the second would fail with a
  // duplicate column error, and its text would appear among the answers.
  open_in_processes_at_once();

  VaultManager vault = open_vault();
  EXPECT_EQ(column_names(vault, "contacts").size(), 10u + 35u);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM vurad_credit_ledger"), 1);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM clipboard_items"), 4);
}

// An old database at level 0 opened by several processes at once: the level only ever steps
// up, and the columns of the first migration are added once.
TEST_F(SchemaTest, ProcessesMigratingAnOldVaultAtOnceNeverStepTheLevelBack) {
  std::filesystem::create_directories(vault_dir());
  {
    db::Connection old = db::Connection::open(vault_dir() / "catalog.db").value();
    // No user_version is set, so the file starts at SQLite's default of 0, and it is in WAL mode
    // before the first process opens it.
    ASSERT_TRUE(old.execute_batch("PRAGMA journal_mode = WAL;"));
  }
  open_in_processes_at_once();
  VaultManager vault = open_vault();
  // A process that read level 0 early and wrote level 1 late, after another had reached 2, would
  // leave a 1 here.
  EXPECT_EQ(vault.schema_version().value(), 2u);
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM pragma_table_info('drives') WHERE name = "
                      "'custom_name'"),
            1);
}

TEST_F(SchemaTest, EnsureColumnAddsOnlyAMissingColumn) {
  VaultManager vault = open_vault();
  // The lock is kept to the end of the test because the connection is used directly, which also
  // gives access to the error of the refused column.
  auto lock = vault.lock_database(DatabaseUser::vault_core).value();
  db::Connection& connection = lock.connection();
  ASSERT_TRUE(connection.execute_batch("CREATE TABLE t (a TEXT)"));
  ASSERT_TRUE(ensure_column(connection, "t", "b", "INTEGER NOT NULL DEFAULT 3"));
  // The same call again has to succeed and change nothing; a bare ALTER TABLE would fail here on
  // the existing column.
  ASSERT_TRUE(ensure_column(connection, "t", "b", "INTEGER NOT NULL DEFAULT 3"));
  // Names compare case-sensitively: "A" is not "a", and SQLite refuses the duplicate.
  auto clash = ensure_column(connection, "t", "A", "TEXT");
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(clash.error().message(), "duplicate column name: A");
  // Still only a and b: the refused "A" left the table as it was.
  EXPECT_EQ(connection.query_int64("SELECT COUNT(*) FROM pragma_table_info('t')").value(), 2);
}

TEST_F(SchemaTest, NewVaultHoldsTheSeedRows) {
  VaultManager vault = open_vault();
  // The last field joins the length of the id to its first four characters, so "36crd_" means a
  // 36-character id that starts with "crd_". The rest of the id is left unchecked. The time has to
  // equal kStartMs exactly, and 250.0 shows an amount held as a real number.
  EXPECT_EQ(query_text(vault,
                       "SELECT direction || ' ' || amount || ' ' || node_name || ' ' || "
                       "note || ' ' || created_at_ms || ' ' || length(id) || substr(id, 1, 4) "
                       "FROM vurad_credit_ledger"),
            "earn 250.0 Quendrial Cloud Kezdő Zozuz Kredit egyenleg (Jorrimund) " +
                std::to_string(testing::kStartMs) + " 36crd_");
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM model_registry"), 21);
  // The path and the download address are the same text for this model, so it is expected twice.
  // The license itself contains spaces; the 1 and 4.4 after it are requires_apple_silicon and
  // disk_gb.
  EXPECT_EQ(query_text(vault,
                       "SELECT quendrial_vurad_path || ' ' || download_url || ' ' || "
                       "os_support_json || ' ' || dependencies_json || ' ' || license || "
                       "' ' || requires_apple_silicon || ' ' || disk_gb FROM model_registry "
                       "WHERE id = 'qwen2.5-7b-instruct-mlx-4bit'"),
            "https://cloud.quendrial.app/models/llm/qwen2.5-7b-instruct-mlx-4bit "
            "https://cloud.quendrial.app/models/llm/qwen2.5-7b-instruct-mlx-4bit [\"macos\"] "
            "[\"mlx_lm\",\"python3\"] Apache-2.0 / Open 1 4.4");
  // A model without dependencies holds an empty JSON array, not an empty text or NULL.
  EXPECT_EQ(query_text(vault,
                       "SELECT dependencies_json FROM model_registry WHERE id = "
                       "'whisper-large-v3-turbo-onnx'"),
            "[]");
  // The count equals the number of seeded clipboard rows, so each of them is pinned, marked as
  // favorite and has this source.
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM clipboard_items WHERE pinned = 1 AND "
                      "favorite = 1 AND source_app = 'Quendrial Starter'"),
            4);
  // In a new table rowids grow with each insert, so the inner query gives the ids in the order
  // they were seeded.
  EXPECT_EQ(query_text(vault,
                       "SELECT group_concat(id, ',') FROM (SELECT id FROM clipboard_items "
                       "ORDER BY rowid)"),
            "clip_seed_prompt_review,clip_seed_skill_template,clip_seed_guardrail_privacy,"
            "clip_seed_eval_mobile");
  // Compares the whole text, so the line breaks and accented letters must come through unchanged.
  EXPECT_EQ(query_text(vault,
                       "SELECT content FROM clipboard_items WHERE id = "
                       "'clip_seed_eval_mobile'"),
            "- [ ] 390px mobil szélességen nincs vízszintes túlcsordulás\n"
            "- [ ] Munkatér RBAC tag csak a kijelölt appokat éri el\n"
            "- [ ] Offline fallback működik");
}

TEST_F(SchemaTest, SeedsRunAgainAtEveryOpenUnderTheirConditions) {
  {
    VaultManager vault = open_vault();
    // Sets up one case for each seed: a model row that was changed, a model row that was deleted,
    // a clipboard that was emptied, and a ledger whose only row is not the starting credit.
    exec(vault,
         "UPDATE model_registry SET installed = 1 WHERE id = 'gemma3:12b';"
         "DELETE FROM model_registry WHERE id = 'llama3.3:70b';"
         "DELETE FROM clipboard_items;"
         "DELETE FROM vurad_credit_ledger;"
         "INSERT INTO vurad_credit_ledger (id, direction, amount, created_at_ms) "
         "VALUES ('x', 'spend', 3.0, 1);");
  }
  VaultManager vault = open_vault();
  // The model seed must leave an existing row alone; writing it afresh would reset installed to 0,
  // the value a newly seeded row has below.
  EXPECT_EQ(query_int(vault, "SELECT installed FROM model_registry WHERE id = 'gemma3:12b'"), 1);
  // The deleted model is back as a new row: installed is 0 and download_status is "remote", joined
  // without a separator. So deleting a model row does not last beyond the next open, unlike
  // deleting the clipboard rows.
  EXPECT_EQ(query_text(vault,
                       "SELECT installed || download_status FROM model_registry WHERE id "
                       "= 'llama3.3:70b'"),
            "0remote");
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM clipboard_items"), 0);  // emptied stays empty
  // One existing row, even a spend, is enough to hold back the starting credit; otherwise a second
  // id would be in the list.
  EXPECT_EQ(query_text(vault, "SELECT group_concat(id) FROM vurad_credit_ledger"), "x");
}

TEST_F(SchemaTest, KnowledgeAndAnonymisationTables) {
  VaultManager vault = open_vault();
  // Both full-text tables are empty, so the point is that MATCH runs at all: on a missing or an
  // ordinary table the query would fail instead of counting 0.
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM brain_docs_fts WHERE brain_docs_fts MATCH "
                      "'contract'"),
            0);
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM anonim_items_fts WHERE anonim_items_fts "
                      "MATCH 'contract'"),
            0);

  exec(vault,
       "INSERT INTO confidential_enclaves (id, name, created_at_ms, updated_at_ms) "
       "VALUES ('e1', 'Frankfurt', 1, 1)");
  // The insert names four columns, so all the values read here are defaults of the table.
  EXPECT_EQ(query_text(vault,
                       "SELECT provider || ' ' || region || ' ' || "
                       "ram_only_zero_retention || ' ' || max_sensitivity || ' ' || "
                       "hourly_vad_rate || ' ' || enabled FROM confidential_enclaves"),
            "quendrial_eu_enclave EU-DE 1 restricted 4.0 1");

  exec(vault,
       "INSERT INTO anonim_items (id, source_path, file_name, created_at_ms, "
       "updated_at_ms) VALUES ('i1', '/a', 'a.txt', 1, 1)");
  // The insert leaves engine_used out, so this is the default stored for it.
  EXPECT_EQ(query_text(vault, "SELECT engine_used FROM anonim_items"), "rust_deterministic");

  // Both rows carry the same token but different items, and both are accepted: the token alone
  // does not have to be unique.
  exec(vault,
       "INSERT INTO anonim_entity_links (id, anon_token, source_item_id, created_at_ms) "
       "VALUES ('l1', 'PERSON_1', 'i1', 1), ('l2', 'PERSON_1', 'i2', 1)");
  auto lock = vault.lock_database(DatabaseUser::vault_core).value();
  // The id l3 is new, so the primary key is not what refuses the row. It repeats the pair of token
  // and item that l1 holds, and the two columns in the message confirm which rule was hit.
  auto duplicate = lock.connection().execute(
      "INSERT INTO anonim_entity_links (id, anon_token, source_item_id, created_at_ms) "
      "VALUES ('l3', 'PERSON_1', 'i1', 1)");
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().message(),
            "UNIQUE constraint failed: anonim_entity_links.anon_token, "
            "anonim_entity_links.source_item_id");
}

}  // namespace
}  // namespace varmello::vault
