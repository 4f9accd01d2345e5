/*
 * Writes a snapshot into the vault's tables under one database lock and in one transaction, so a
 * failing list leaves nothing of the others behind. The entry point at the end hands the
 * connection to import_all, which takes the lists in a fixed order and gathers the counts. Lists
 * are additions, not full states: a stored row is not removed for being absent from its list. How
 * a clash with a stored row is settled differs by table: some rows are replaced outright, drives
 * and contacts are merged, and notes, automations and clipboard items go by update time.
 */
#include "vault/superapp/snapshot_import.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/clock.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "vault/chat/replicated_upserts.h"
#include "vault/db/record_rows.h"
#include "vault/db/sqlite.h"
#include "vault/projects/kanban_boards.h"
#include "vault/projects/project_folder_roots.h"
#include "vault/superapp/snapshot_records.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// True for an empty text and for one of white space alone.
bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// One statement prepared once and run for each record of an array.
class RecordWriter {
 public:
  // A static function and not a public constructor, because preparing can fail and a constructor
  // could not return the error. The connection must outlive the writer.
  static base::Result<RecordWriter> prepare(db::Connection& connection, std::string_view sql) {
    return RecordWriter(TRY(connection.prepare(sql)));
  }
  template <class R>
  base::Result<void> write(const R& record) {
    // SQLite refuses new values on a statement that has run and was not reset, so the reset comes
    // before the binding, for the first record too.
    TRY(statement_.reset());
    TRY(db::bind_record(statement_, record));
    return statement_.run();
  }

 private:
  explicit RecordWriter(db::Statement statement) : statement_(std::move(statement)) {}
  db::Statement statement_;
};

// The array's records through one statement; the count of records written.
template <class R>
base::Result<std::uint64_t> replace_each(db::Connection& connection, std::string_view sql,
                                         const std::optional<std::vector<R>>& records) {
  // Absent and empty are the same to an import: nothing is prepared and nothing written.
  if (!records || records->empty()) return std::uint64_t{0};
  RecordWriter writer = TRY(RecordWriter::prepare(connection, sql));
  for (const R& record : *records) TRY(writer.write(record));
  // Reached only when every write succeeded. It counts records, not rows: two records with the
  // same id count as 2 though the second took the first one's place.
  return static_cast<std::uint64_t>(records->size());
}

// OR REPLACE deletes the clashing row and inserts a new one. A column that this text does not name
// therefore falls back to its default at each import, so a column added to the table has to be
// added here as well. The same goes for the other replacing statements below.
constexpr std::string_view kReplaceProject =
    "INSERT OR REPLACE INTO projects (id, name, description, status, color, tags_json, "
    "owner_email, client_name, owner_name, start_date, due_date, budget, priority, "
    "repository_url, members_json, parent_id, department, boards_json, created_at_ms, "
    "updated_at_ms) VALUES (:id, :name, :description, :status, :color, :tags_json, :owner_email, "
    ":client_name, :owner_name, :start_date, :due_date, :budget, :priority, :repository_url, "
    ":members_json, :parent_id, :department, :boards_json, :created_at_ms, :updated_at_ms)";
constexpr std::string_view kReplaceFolder =
    "INSERT OR REPLACE INTO project_folders (id, project_id, label, uri, kind, drive_id, "
    "machine_name, created_at_ms) VALUES (:id, :project_id, :label, :uri, :kind, :drive_id, "
    ":machine_name, :created_at_ms)";
constexpr std::string_view kReplaceTask =
    "INSERT OR REPLACE INTO project_tasks (id, project_id, board_id, parent_task_id, title, "
    "description, status, priority, assignee, due_date, folder_uri, checklist_json, "
    "attachments_json, source_ref, created_at_ms, updated_at_ms) VALUES (:id, :project_id, "
    ":board_id, :parent_task_id, :title, :description, :status, :priority, :assignee, "
    ":due_date, :folder_uri, :checklist_json, :attachments_json, :source_ref, :created_at_ms, "
    ":updated_at_ms)";

// Writes each project, then its folders and tasks, through three statements prepared once for the
// whole list. The result counts projects only.
base::Result<std::uint64_t> import_projects(db::Connection& connection,
                                            const SuperAppSnapshotDto& snapshot) {
  if (!snapshot.projects || snapshot.projects->empty()) return std::uint64_t{0};
  RecordWriter projects = TRY(RecordWriter::prepare(connection, kReplaceProject));
  RecordWriter folders = TRY(RecordWriter::prepare(connection, kReplaceFolder));
  RecordWriter tasks = TRY(RecordWriter::prepare(connection, kReplaceTask));
  for (const ProjectDto& incoming : *snapshot.projects) {
    // The snapshot is const, so the boards are put in order on a copy. Folders and tasks are still
    // read from `incoming`, which stays as it came.
    ProjectDto project = incoming;
    project.boards = sanitize_boards_or_default(std::move(project.boards));
    TRY(projects.write(project));
    for (ProjectFolderDto folder : incoming.folders) {
      // The nesting decides the owner: a folder listed under project "a" is stored for "a" even if
      // its own project_id says "b".
      folder.project_id = incoming.id;
      TRY(folders.write(folder));
    }
    for (ProjectTaskDto task : incoming.tasks) {
      task.project_id = incoming.id;
      // A task without a board goes to the default one; a board id that is not blank is kept as it
      // came.
      if (is_blank(task.board_id)) task.board_id = default_board_id();
      TRY(tasks.write(task));
    }
  }
  return static_cast<std::uint64_t>(snapshot.projects->size());
}

// A contact's carried columns are updated whatever the stored contact's time; its update time
// only moves forward, so that a window's save made from a copy older than the import is refused
// as stale.
constexpr std::string_view kUpsertContact =
    "INSERT INTO contacts (id, name, email, phone, company, role_tag, quendrial_id, source, "
    "notes, created_at_ms, updated_at_ms) VALUES (:id, :name, :email, :phone, :company, "
    ":role_tag, :quendrial_id, :source, :notes, :created_at_ms, :updated_at_ms) ON CONFLICT(id) "
    "DO UPDATE SET name=excluded.name, email=excluded.email, phone=excluded.phone, "
    "company=excluded.company, role_tag=excluded.role_tag, quendrial_id=excluded.quendrial_id, "
    "source=excluded.source, notes=excluded.notes, created_at_ms=excluded.created_at_ms, "
    "updated_at_ms=MAX(COALESCE(contacts.updated_at_ms, 0), excluded.updated_at_ms)";

// Drives are matched by hardware fingerprint, not id, so a drive known here under another id keeps
// its stored id. On a match only the sync opt-in, the share policy and the user's texts change;
// the hardware details, mount path and times stay as stored. A blank incoming text does not erase
// a stored one: "Films" survives an incoming "  " but gives way to "Music". The drive's structure
// entries are not written by this statement.
constexpr std::string_view kMergeDrive =
    "INSERT INTO drives (id, hardware_fingerprint, fingerprint_confidence, "
    "generic_bridge_warning, volume_uuid, manufacturer, model, serial_masked, bus_type, "
    "is_removable, label, last_mount_path, fs_type, total_bytes, first_seen_ms, last_seen_ms, "
    "last_device_name, last_user_sub, last_user_label, cloud_sync_opt_in, share_policy_json, "
    "custom_name, color, description, physical_location, group_name, owner_contact_id, "
    "owner_name) VALUES (:id, :hardware_fingerprint, :fingerprint_confidence, "
    ":generic_bridge_warning, :volume_uuid, :manufacturer, :model, :serial_masked, :bus_type, "
    ":is_removable, :label, :last_mount_path, :fs_type, :total_bytes, :first_seen_ms, "
    ":last_seen_ms, :last_device_name, :last_user_sub, :last_user_label, :cloud_sync_opt_in, "
    ":share_policy_json, :custom_name, :color, :description, :physical_location, :group_name, "
    ":owner_contact_id, :owner_name) ON CONFLICT(hardware_fingerprint) DO UPDATE SET "
    "cloud_sync_opt_in=excluded.cloud_sync_opt_in, "
    "share_policy_json=excluded.share_policy_json, "
    "custom_name=CASE WHEN TRIM(excluded.custom_name)<>'' THEN excluded.custom_name "
    "ELSE drives.custom_name END, "
    "color=CASE WHEN TRIM(excluded.color)<>'' THEN excluded.color ELSE drives.color END, "
    "description=CASE WHEN TRIM(excluded.description)<>'' THEN excluded.description "
    "ELSE drives.description END, "
    "physical_location=CASE WHEN TRIM(excluded.physical_location)<>'' "
    "THEN excluded.physical_location ELSE drives.physical_location END, "
    "group_name=CASE WHEN TRIM(excluded.group_name)<>'' THEN excluded.group_name "
    "ELSE drives.group_name END, "
    "owner_contact_id=CASE WHEN TRIM(excluded.owner_contact_id)<>'' "
    "THEN excluded.owner_contact_id ELSE drives.owner_contact_id END, "
    "owner_name=CASE WHEN TRIM(excluded.owner_name)<>'' THEN excluded.owner_name "
    "ELSE drives.owner_name END";

// Replaces the stored agent whatever the update times; only the lists that go through
// replace_unless_newer compare them.
constexpr std::string_view kReplaceAgent =
    "INSERT OR REPLACE INTO agents (id, name, provider, kind, endpoint_url, model_name, "
    "binary_path, status, capabilities_json, notes, created_at_ms, updated_at_ms) VALUES (:id, "
    ":name, :provider, :kind, :endpoint_url, :model_name, :binary_path, :status, "
    ":capabilities_json, :notes, :created_at_ms, :updated_at_ms)";
// Replaces the whole session, prompt and response included, with no comparison of times.
constexpr std::string_view kReplaceAgentSession =
    "INSERT OR REPLACE INTO agent_sessions (id, agent_id, agent_name, provider, project_id, "
    "task_id, talk_channel_id, title, status, prompt, response_text, ingested_tasks_json, "
    "created_at_ms, updated_at_ms) VALUES (:id, :agent_id, :agent_name, :provider, :project_id, "
    ":task_id, :talk_channel_id, :title, :status, :prompt, :response_text, "
    ":ingested_tasks_json, :created_at_ms, :updated_at_ms)";
// The access pin is among the replaced columns, which is why import_all afterwards lists the hosts
// that came without one.
constexpr std::string_view kReplaceRemoteHost =
    "INSERT OR REPLACE INTO remote_hosts (id, name, peer_id, host_os, endpoint_url, access_pin, "
    "unattended_enabled, kind, notes, last_seen_ms, created_at_ms) VALUES (:id, :name, "
    ":peer_id, :host_os, :endpoint_url, :access_pin, :unattended_enabled, :kind, :notes, "
    ":last_seen_ms, :created_at_ms)";
// A copy of a link taken before it was revoked or downloaded (an older cloud copy, a history
// entry) must not bring it back: the row keeps the revocation and the highest count that the
// stored link of that id or that public address had.
constexpr std::string_view kReplaceShareLink =
    "INSERT OR REPLACE INTO share_links (id, slug, target_uri, target_name, permission, "
    "password_hint, expires_at_ms, download_count, max_downloads, public_url, created_by, "
    "revoked, created_at_ms) VALUES (:id, :slug, :target_uri, :target_name, :permission, "
    ":password_hint, :expires_at_ms, CASE WHEN :download_count < 0 THEN :download_count ELSE "
    "MAX(:download_count, COALESCE((SELECT MAX(download_count) FROM share_links WHERE id = :id "
    "OR slug = :slug), 0)) END, :max_downloads, :public_url, :created_by, MAX(:revoked, "
    "COALESCE((SELECT MAX(revoked <> 0) FROM share_links WHERE id = :id OR slug = :slug), 0)), "
    ":created_at_ms)";
// Tickets carry an update time, but it is stored without being compared: the incoming ticket
// replaces the stored one.
constexpr std::string_view kReplaceTicket =
    "INSERT OR REPLACE INTO tickets (id, title, category, priority, status, body, external_url, "
    "created_by, created_at_ms, updated_at_ms) VALUES (:id, :title, :category, :priority, "
    ":status, :body, :external_url, :created_by, :created_at_ms, :updated_at_ms)";
// Run only for notes that passed the time check in replace_unless_newer; the statement itself
// compares nothing.
constexpr std::string_view kReplaceNote =
    "INSERT OR REPLACE INTO notes (id, title, body, color, pinned, archived, labels_json, "
    "checklist_json, linked_project_id, linked_task_id, folder, parent_note_id, "
    "attachments_json, sync_scope, share_scope, created_at_ms, updated_at_ms) VALUES (:id, "
    ":title, :body, :color, :pinned, :archived, :labels_json, :checklist_json, "
    ":linked_project_id, :linked_task_id, :folder, :parent_note_id, :attachments_json, "
    ":sync_scope, :share_scope, :created_at_ms, :updated_at_ms)";
// The run state (last and next run, last status, run count) is part of the record, so an incoming
// automation that wins also replaces what this machine had noted about its runs.
constexpr std::string_view kReplaceAutomation =
    "INSERT OR REPLACE INTO automations (id, name, description, enabled, trigger_kind, "
    "schedule_kind, schedule_expr, interval_minutes, event_type, action_kind, "
    "action_config_json, last_run_ms, next_run_ms, last_status, run_count, created_at_ms, "
    "updated_at_ms, watch_path, threshold_mb, threshold_count, condition_logic, conditions_json, "
    "actions_json, cooldown_minutes) VALUES (:id, :name, :description, :enabled, :trigger_kind, "
    ":schedule_kind, :schedule_expr, :interval_minutes, :event_type, :action_kind, "
    ":action_config_json, :last_run_ms, :next_run_ms, :last_status, :run_count, "
    ":created_at_ms, :updated_at_ms, :watch_path, :threshold_mb, :threshold_count, "
    ":condition_logic, :conditions_json, :actions_json, :cooldown_minutes)";
// Like the notes, an item gets here only after the time check, and then replaces the stored row
// whole, image data included.
constexpr std::string_view kReplaceClipboardItem =
    "INSERT OR REPLACE INTO clipboard_items (id, kind, title, content, image_data, source_app, "
    "tags_json, pinned, favorite, workspace_id, sync_scope, share_scope, created_at_ms, "
    "updated_at_ms) VALUES (:id, :kind, :title, :content, :image_data, :source_app, "
    ":tags_json, :pinned, :favorite, :workspace_id, :sync_scope, :share_scope, :created_at_ms, "
    ":updated_at_ms)";

// The later update wins: a record is written unless the stored row of its id was updated
// after it (an equal time writes it). A record dated further ahead of this machine's clock than
// clocks drift never replaces a stored row, and one new here is stored with this machine's time:
// otherwise that copy would win over every later edit made here each time it came back.
// `prepare` may adjust the record before it is written.
template <class R, class Prepare>
base::Result<std::uint64_t> replace_unless_newer(db::Connection& connection, std::string_view table,
                                                 std::string_view sql,
                                                 const std::optional<std::vector<R>>& records,
                                                 std::uint64_t now_ms, Prepare&& prepare) {
  if (!records || records->empty()) return std::uint64_t{0};
  // A table name cannot be bound as a parameter, so it is joined into the text; the callers below
  // pass fixed names.
  db::Statement stored_time =
      TRY(connection.prepare("SELECT updated_at_ms FROM " + std::string(table) + " WHERE id = ?1"));
  RecordWriter writer = TRY(RecordWriter::prepare(connection, sql));
  std::uint64_t written = 0;
  for (const R& incoming : *records) {
    // Ends the previous record's lookup, so that the next id can be bound.
    TRY(stored_time.reset());
    TRY(stored_time.bind_all(incoming.id));
    const bool ahead = base::dated_too_far_ahead(incoming.updated_at_ms, now_ms);
    // A row means that the id is already stored; without one the time comparison is skipped and
    // the record is written as new. An id that comes twice in the list meets its own first copy
    // here, as the connection sees its own writes.
    if (TRY(stored_time.step())) {
      if (ahead) continue;
      const std::int64_t stored = TRY(stored_time.column_int64(0));
      // The column is a signed integer, so the incoming time is compared as one. With 2,000
      // stored, an incoming 1,500 is skipped, while 2,000 and 2,500 are written.
      if (stored > static_cast<std::int64_t>(incoming.updated_at_ms)) continue;
    }
    // Changes go to a copy, since the snapshot is const.
    R record = incoming;
    // Only a record with no stored row gets this far with a time too far ahead.
    if (ahead) record.updated_at_ms = now_ms;
    prepare(record);
    TRY(writer.write(record));
    // Skipped records are not counted, so the result can be less than the length of the list.
    ++written;
  }
  return written;
}

// Insert, or update the carried columns, whatever the times: a restored history entry puts a
// contact back as the entry holds it (its caller keeps the state it replaces in an entry of its
// own). A time dated further ahead of this machine's clock than clocks drift is stored as this
// machine's time, so that it never sticks to the contact.
base::Result<std::uint64_t> import_contacts(db::Connection& connection,
                                            const SuperAppSnapshotDto& snapshot,
                                            std::uint64_t now_ms) {
  if (!snapshot.contacts || snapshot.contacts->empty()) return std::uint64_t{0};
  RecordWriter writer = TRY(RecordWriter::prepare(connection, kUpsertContact));
  // Taken by value, so that the time can be corrected without touching the snapshot.
  for (ContactDto contact : *snapshot.contacts) {
    // This has to happen before the write: the statement keeps the greater of the two times, so a
    // far future time once stored would stay. With 100 stored and 50 incoming, the contact takes
    // the incoming texts and keeps 100.
    if (base::dated_too_far_ahead(contact.updated_at_ms, now_ms)) contact.updated_at_ms = now_ms;
    TRY(writer.write(contact));
  }
  // Every contact is written, so the length of the list is the count.
  return static_cast<std::uint64_t>(snapshot.contacts->size());
}

// The machines through the device directory's merge, each inside its own savepoint: a machine
// the directory refuses leaves nothing behind and the next one is taken.
base::Result<std::uint64_t> import_devices(db::Connection& connection,
                                           const SuperAppSnapshotDto& snapshot,
                                           std::uint64_t now_ms) {
  if (!snapshot.devices) return std::uint64_t{0};
  std::uint64_t merged = 0;
  for (const DeviceDirectoryDto& device : *snapshot.devices) {
    // A savepoint nests inside the import's open transaction, where a second BEGIN would be an
    // error.
    TRY(connection.execute_batch("SAVEPOINT snapshot_device"));
    // A refusal is not passed on with TRY: it costs this machine only, and the count shows how
    // many were taken. Failures of the savepoint commands themselves do end the import.
    if (upsert_device_conn(connection, device, false, now_ms)) {
      ++merged;
    } else {
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE below is
      // needed on both paths; otherwise each refused machine would leave one more open savepoint
      // of the same name.
      TRY(connection.execute_batch("ROLLBACK TO snapshot_device"));
    }
    TRY(connection.execute_batch("RELEASE snapshot_device"));
  }
  return merged;
}

// Whether the link points at a file of this machine that is not there: such a link was made on
// another machine and would answer its visitors with nothing.
bool local_target_missing(const ShareLinkDto& link) {
  auto uri = core::VfsUri::parse(link.target_uri);
  // A target that does not parse, or that has no local path, is not reported: nothing can be said
  // here about its file.
  if (!uri) return false;
  auto path = uri->as_local_path();
  if (!path) return false;
  // With an error code exists() does not throw; it answers false when the path cannot be examined,
  // so such a file is reported as missing too.
  std::error_code error;
  return !std::filesystem::exists(*path, error);
}

// Runs every list through its own rule and fills the statistics. The first error ends the run, and
// the caller then leaves without committing, so a partial set of statistics is never returned.
base::Result<SnapshotImportStats> import_all(db::Connection& connection,
                                             const SuperAppSnapshotDto& snapshot,
                                             std::uint64_t now_ms) {
  SnapshotImportStats stats;
  stats.projects = TRY(import_projects(connection, snapshot));
  // Channels come before messages, so a message whose channel is in the same snapshot finds it
  // stored. Both counts take in only the records for which the upsert answered true, so they can
  // be lower than the list lengths.
  if (snapshot.talk_channels) {
    for (const TalkChannelDto& channel : *snapshot.talk_channels) {
      if (TRY(upsert_talk_channel_synced_conn(connection, channel, now_ms))) ++stats.talk_channels;
    }
  }
  if (snapshot.talk_messages) {
    for (const TalkMessageDto& message : *snapshot.talk_messages) {
      if (TRY(upsert_talk_message_synced_conn(connection, message, now_ms))) ++stats.talk_messages;
    }
  }
  stats.contacts = TRY(import_contacts(connection, snapshot, now_ms));
  // The shared helper serves here as well, though the statement merges: a drive merged into a
  // stored row counts the same as a new one.
  stats.drives = TRY(replace_each(connection, kMergeDrive, snapshot.drives));
  stats.agents = TRY(replace_each(connection, kReplaceAgent, snapshot.agents));
  stats.agent_sessions =
      TRY(replace_each(connection, kReplaceAgentSession, snapshot.agent_sessions));
  stats.remote_hosts = TRY(replace_each(connection, kReplaceRemoteHost, snapshot.remote_hosts));
  // Goes by the incoming records, which have just taken the place of the stored rows. A pin of
  // spaces counts as missing. The hosts are written all the same; the ids only tell the caller
  // which ones lack a pin.
  if (snapshot.remote_hosts) {
    for (const RemoteHostDto& host : *snapshot.remote_hosts) {
      if (is_blank(host.access_pin)) stats.remote_hosts_missing_pin.push_back(host.id);
    }
  }
  // The statement looks up the stored link before replacing it. With a stored count of 5 on a
  // revoked link, an incoming copy with count 3 and not revoked is written as 5 and revoked. An
  // incoming count below zero, which is a value from 2^63 up in signed form, is kept as it is,
  // since MAX would take it for the smaller one.
  stats.share_links = TRY(replace_each(connection, kReplaceShareLink, snapshot.share_links));
  if (snapshot.share_links) {
    for (const ShareLinkDto& link : *snapshot.share_links) {
      // The link is stored either way; this only reports it. Links that come in revoked are passed
      // over, as they no longer serve anyone.
      if (!link.revoked && local_target_missing(link)) {
        stats.share_links_missing_target.push_back(link.id);
      }
    }
  }
  stats.tickets = TRY(replace_each(connection, kReplaceTicket, snapshot.tickets));
  // A machine that the directory refuses lowers this count and is not an error.
  stats.devices = TRY(import_devices(connection, snapshot, now_ms));
  // Notes need no adjustment before writing, hence the empty function.
  stats.notes = TRY(replace_unless_newer(connection, "notes", kReplaceNote, snapshot.notes, now_ms,
                                         [](NoteDto&) {}));
  stats.automations =
      TRY(replace_unless_newer(connection, "automations", kReplaceAutomation, snapshot.automations,
                               now_ms, [](AutomationDto& automation) {
                                 // Zero minutes and an empty logic are filled in just before
                                 // writing: an automation that comes with 0, 0 and "" is stored
                                 // with 1, 1 and "all", while an interval of 15 stays 15. Records
                                 // skipped for their time never reach this.
                                 if (automation.interval_minutes == 0)
                                   automation.interval_minutes = 1;
                                 if (automation.cooldown_minutes == 0)
                                   automation.cooldown_minutes = 1;
                                 if (automation.condition_logic.empty())
                                   automation.condition_logic = "all";
                               }));
  stats.clipboard_items =
      TRY(replace_unless_newer(connection, "clipboard_items", kReplaceClipboardItem,
                               snapshot.clipboard_items, now_ms, [](ClipboardItemDto&) {}));
  return stats;
}

}  // namespace

base::Result<SnapshotImportStats> import_superapp_snapshot(VaultManager& vault,
                                                           const SuperAppSnapshotDto& snapshot) {
  // Declared before the transaction and so released after it: no other holder of the lock gets in
  // while the transaction is open.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Transaction transaction = TRY(db::Transaction::begin(lock.connection()));
  // The clock is read once, so all lists are judged against the same moment and corrected times
  // are equal across tables.
  auto stats = TRY(import_all(lock.connection(), snapshot, vault.now_ms()));
  // Up to here each TRY returns without a commit.
  TRY(transaction.commit());
  // Comes after the commit, so that the change is announced only once the folders are really
  // stored; a failed import returns before this. It is called for every successful import, even
  // one without projects.
  project_folders_changed(vault);
  return stats;
}

}  // namespace varmello::vault
