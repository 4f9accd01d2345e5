#include "vault/superapp/snapshot_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "vault/agents/agents.h"
#include "vault/contacts/contact_store.h"
#include "vault/notes/clipboard_items.h"
#include "vault/projects/project_tasks.h"
#include "vault/projects/projects.h"
#include "vault/shares/share_links.h"
#include "vault/superapp/drive_snapshot.h"
#include "vault/superapp/snapshot_export.h"
#include "vault/superapp/snapshot_records.h"
#include "vault/tickets/tickets.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

constexpr std::uint64_t kT = 1'700'000'000'000;

ProjectDto project(std::string id, std::uint64_t updated) {
  ProjectDto p;
  p.id = std::move(id);
  p.name = "Project " + p.id;
  p.status = "active";
  p.tags = {"a", "b"};
  p.boards = {{.id = "b1", .name = "Board", .columns = {{.id = "todo", .name = "Todo"}}}};
  p.created_at_ms = kT;
  p.updated_at_ms = updated;
  p.folders = {{.id = p.id + "-f",
                .project_id = "elsewhere",
                .label = "F",
                .uri = "local:///x",
                .kind = "local",
                .created_at_ms = kT}};
  p.tasks = {{.id = p.id + "-t",
              .project_id = "elsewhere",
              .board_id = "b1",
              .title = "T",
              .status = "todo",
              .checklist = {{.id = "c", .text = "x"}},
              .created_at_ms = kT,
              .updated_at_ms = updated}};
  return p;
}

NoteDto note(std::string id, std::uint64_t updated, std::string title = "N") {
  NoteDto n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.labels = {"l"};
  n.created_at_ms = kT;
  n.updated_at_ms = updated;
  return n;
}

DeviceDirectoryDto device(std::string id, std::uint64_t updated, std::string notes = "") {
  DeviceDirectoryDto d;
  d.id = std::move(id);
  d.device_name = "Machine " + d.id;
  d.os = "linux";
  d.notes = std::move(notes);
  d.logged_in_users = {{.user_sub = "s", .user_name = "U", .last_seen_ms = kT}};
  d.last_seen_ms = kT;
  d.updated_at_ms = updated;
  return d;
}

DriveCloudMetaDto drive(std::string id, std::string fingerprint) {
  DriveCloudMetaDto d;
  d.id = std::move(id);
  d.hardware_fingerprint = std::move(fingerprint);
  d.fingerprint_confidence = "hardware_serial";
  d.label = "Label " + d.id;
  d.total_bytes = 1000;
  d.first_seen_ms = kT;
  d.last_seen_ms = kT;
  d.custom_name = "Custom";
  d.share_policy.cloud_sync_mode = "off";
  return d;
}

// One or more records of each of the fourteen kinds.
SuperAppSnapshotDto full_snapshot() {
  SuperAppSnapshotDto s;
  s.projects = {project("p1", kT + 5), project("p2", kT + 6)};
  TalkChannelDto channel;
  channel.id = "ch1";
  channel.name = "General";
  channel.kind = "room";
  channel.participants = {"a@x"};
  channel.created_at_ms = kT;
  channel.updated_at_ms = kT + 1;
  s.talk_channels = {channel};
  TalkMessageDto message;
  message.id = "m1";
  message.channel_id = "ch1";
  message.sender = "a";
  message.kind = "text";
  message.body = "hello";
  message.delivered_peers = {"peer"};
  message.created_at_ms = kT + 1;
  s.talk_messages = {message};
  s.contacts = {{.id = "c1",
                 .name = "Anna",
                 .email = "anna@x",
                 .role_tag = "client",
                 .source = "manual",
                 .created_at_ms = kT}};
  s.drives = {drive("d1", "fp1")};
  s.agents = {{.id = "a1",
               .name = "Agent",
               .provider = "local",
               .kind = "cli",
               .status = "configured",
               .capabilities = {"code"},
               .created_at_ms = kT,
               .updated_at_ms = kT}};
  s.agent_sessions = {{.id = "as1",
                       .agent_id = "a1",
                       .agent_name = "Agent",
                       .provider = "local",
                       .project_id = "p1",
                       .title = "S",
                       .status = "active",
                       .ingested_tasks = {"p1-t"},
                       .created_at_ms = kT,
                       .updated_at_ms = kT}};
  s.remote_hosts = {
      {.id = "h1", .name = "Host", .access_pin = "123456", .kind = "desktop", .created_at_ms = kT}};
  s.share_links = {{.id = "s1",
                    .slug = "abc",
                    .target_uri = "catalog://x",
                    .target_name = "x",
                    .permission = "download",
                    .created_at_ms = kT}};
  s.tickets = {{.id = "t1",
                .title = "Bug",
                .category = "bug",
                .priority = "high",
                .status = "open",
                .created_at_ms = static_cast<std::int64_t>(kT),
                .updated_at_ms = static_cast<std::int64_t>(kT)}};
  s.devices = {device("dev1", kT)};
  s.notes = {note("n1", kT + 2)};
  AutomationDto automation;
  automation.id = "au1";
  automation.name = "Nightly";
  automation.action_config = base::json::Value::from_canonical_text(R"({"k":1})");
  automation.created_at_ms = kT;
  automation.updated_at_ms = kT;
  s.automations = {automation};
  s.clipboard_items = {{.id = "cl1",
                        .kind = "text",
                        .title = "C",
                        .content = "copied",
                        .tags = {"t"},
                        .created_at_ms = kT,
                        .updated_at_ms = kT}};
  return s;
}

class SnapshotImportTest : public testing::VaultTest {
 protected:
  SnapshotImportStats import(VaultManager& vault, const SuperAppSnapshotDto& snapshot) {
    auto stats = import_superapp_snapshot(vault, snapshot);
    EXPECT_TRUE(stats) << stats.error();
    return stats.value_or(SnapshotImportStats{});
  }
  static SuperAppSnapshotDto export_all(VaultManager& vault) {
    auto exported = export_superapp_snapshot(vault, SnapshotExportScope::all());
    EXPECT_TRUE(exported) << exported.error();
    return exported.value_or(SuperAppSnapshotDto{});
  }
  VaultManager fresh_vault(const std::string& name) {
    auto vault = VaultManager::open(dir() / name, VaultOpenOptions{});
    EXPECT_TRUE(vault) << vault.error();
    return std::move(*vault);
  }
};

TEST_F(SnapshotImportTest, ExportThenImportIntoAFreshVaultReproducesEveryRecord) {
  auto first = open_vault();
  const SnapshotImportStats stats = import(first, full_snapshot());
  EXPECT_EQ(stats.projects, 2u);
  EXPECT_EQ(stats.talk_channels + stats.talk_messages + stats.contacts + stats.drives +
                stats.agents + stats.agent_sessions + stats.remote_hosts + stats.share_links +
                stats.tickets + stats.devices + stats.notes + stats.automations +
                stats.clipboard_items,
            13u);
  const SuperAppSnapshotDto exported = export_all(first);
  const auto source = full_snapshot();
  EXPECT_EQ(exported.projects->size(), 2u);
  EXPECT_EQ(exported.talk_messages, source.talk_messages);
  EXPECT_EQ(exported.contacts, source.contacts);
  EXPECT_EQ(exported.agents, source.agents);
  EXPECT_EQ(exported.agent_sessions, source.agent_sessions);
  EXPECT_EQ(exported.remote_hosts, source.remote_hosts);
  EXPECT_EQ(exported.share_links, source.share_links);
  EXPECT_EQ(exported.tickets, source.tickets);
  EXPECT_EQ(exported.notes, source.notes);
  EXPECT_EQ(exported.automations, source.automations);
  EXPECT_NE(std::find(exported.clipboard_items->begin(), exported.clipboard_items->end(),
                      source.clipboard_items->front()),
            exported.clipboard_items->end());
  ASSERT_EQ(exported.drives->size(), 1u);
  EXPECT_EQ((*exported.drives)[0], (*source.drives)[0]);
  ASSERT_EQ(exported.devices->size(), 1u);
  EXPECT_EQ((*exported.devices)[0].notes, (*source.devices)[0].notes);
  ASSERT_EQ(exported.talk_channels->size(), 1u);
  EXPECT_EQ((*exported.talk_channels)[0].participants, source.talk_channels->front().participants);
  // Folders and tasks are filed under the project that carries them.
  const ProjectDto& p2 = exported.projects->front();
  EXPECT_EQ(p2.id, "p2");
  EXPECT_EQ(p2.folders.at(0).project_id, "p2");
  EXPECT_EQ(p2.tasks.at(0).project_id, "p2");

  // The exported document, written and read back, gives the same vault on a second machine.
  SuperAppSnapshotDto carried;
  ASSERT_FALSE(base::json::read_json_into(base::json::to_json(exported), carried));
  auto second = fresh_vault("second");
  import(second, carried);
  // Two things each vault makes itself: its starter clipboard items, and the time at which the
  // device directory last saw a machine (the time of the merge).
  const auto comparable = [](SuperAppSnapshotDto snapshot) {
    std::erase_if(*snapshot.clipboard_items,
                  [](const ClipboardItemDto& item) { return item.id.starts_with("clip_seed_"); });
    for (DeviceDirectoryDto& machine : *snapshot.devices) machine.last_seen_ms = 0;
    return base::json::to_json_pretty(snapshot);
  };
  EXPECT_EQ(comparable(export_all(second)), comparable(exported));
}

TEST_F(SnapshotImportTest, EachTableMergesByItsRule) {
  auto vault = open_vault();
  SuperAppSnapshotDto stored = full_snapshot();
  stored.notes = {note("newer", kT + 100, "kept"), note("equal", kT + 50, "old"),
                  note("older", kT + 10, "old")};
  stored.devices = {device("dev1", kT + 100, "stored")};
  stored.share_links->front().slug = "taken";
  stored.drives = {drive("d1", "fp1")};
  import(vault, stored);
  ASSERT_TRUE(vault.lock_database(DatabaseUser::storage_module)
                  ->connection()
                  .execute("UPDATE contacts SET merged_into_id = 'keep' WHERE id = 'c1'"));

  SuperAppSnapshotDto incoming;
  ProjectDto replaced = project("p1", kT + 1);
  replaced.name = "Renamed";
  replaced.boards = {{.id = "x", .name = "  ", .columns = {{.id = "c", .name = "C"}}}};
  replaced.tasks.front().board_id = "  ";
  replaced.folders.clear();
  incoming.projects = {replaced};
  TalkChannelDto old_channel = stored.talk_channels->front();
  old_channel.name = "Older copy";
  old_channel.updated_at_ms = kT;
  incoming.talk_channels = {old_channel};
  incoming.talk_messages = {stored.talk_messages->front()};
  ContactDto contact = stored.contacts->front();
  contact.name = "Anna B";
  incoming.contacts = {contact};
  DriveCloudMetaDto same_drive = drive("other-id", "fp1");
  same_drive.custom_name = "   ";
  same_drive.cloud_sync_opt_in = true;
  same_drive.label = "ignored";
  incoming.drives = {same_drive};
  ShareLinkDto link = stored.share_links->front();
  link.id = "s2";
  incoming.share_links = {link};  // its slug is held by s1
  incoming.devices = {device("dev1", kT + 5, "older"), DeviceDirectoryDto{}};
  incoming.notes = {note("newer", kT + 99, "lost"), note("equal", kT + 50, "new"),
                    note("older", kT + 11, "new")};
  AutomationDto automation = stored.automations->front();
  automation.interval_minutes = 0;
  automation.cooldown_minutes = 0;
  automation.condition_logic = "";
  automation.updated_at_ms = kT + 1;
  incoming.automations = {automation};

  const SnapshotImportStats stats = import(vault, incoming);
  const struct {
    std::string what;
    std::string sql;
    std::string expected;
  } cases[] = {
      {"project replaced", "SELECT name FROM projects WHERE id='p1'", "Renamed"},
      {"blank boards give the built-in ones",
       "SELECT json_extract(boards_json, '$[0].id') FROM projects WHERE id='p1'", "default"},
      {"blank task board is default", "SELECT board_id FROM project_tasks WHERE id='p1-t'",
       "default"},
      {"unlisted folder stays",
       "SELECT group_concat(id) FROM project_folders WHERE project_id='p1'", "p1-f"},
      {"older channel copy kept", "SELECT name FROM talk_channels WHERE id='ch1'", "General"},
      {"contact columns updated", "SELECT name FROM contacts WHERE id='c1'", "Anna B"},
      {"contact merge link survives", "SELECT merged_into_id FROM contacts WHERE id='c1'", "keep"},
      {"drive merged by fingerprint",
       "SELECT id || '/' || label || '/' || custom_name || '/' || "
       "cloud_sync_opt_in FROM drives",
       "d1/Label d1/Custom/1"},
      {"slug holder replaced", "SELECT group_concat(id) FROM share_links", "s2"},
      {"older device copy loses", "SELECT notes FROM devices WHERE id='dev1'", "stored"},
      {"later note wins", "SELECT title FROM notes WHERE id='newer'", "kept"},
      {"equal time overwrites", "SELECT title FROM notes WHERE id='equal'", "new"},
      {"newer record overwrites", "SELECT title FROM notes WHERE id='older'", "new"},
      {"automation normalised",
       "SELECT interval_minutes || '/' || cooldown_minutes || '/' || condition_logic "
       "FROM automations",
       "1/1/all"},
  };
  for (const auto& [what, sql, expected] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(query_text(vault, sql), expected);
  }
  EXPECT_EQ(stats.projects, 1u);
  EXPECT_EQ(stats.talk_channels, 0u);
  EXPECT_EQ(stats.talk_messages, 0u);  // already stored
  EXPECT_EQ(stats.drives, 1u);
  EXPECT_EQ(stats.share_links, 1u);
  EXPECT_EQ(stats.devices, 1u);  // the nameless machine is refused and skipped
  EXPECT_EQ(stats.notes, 2u);
  EXPECT_EQ(stats.automations, 1u);
}

TEST_F(SnapshotImportTest, AFailurePartWayChangesNothing) {
  auto vault = open_vault();
  SuperAppSnapshotDto stored;
  stored.drives = {drive("d1", "fp1")};
  import(vault, stored);
  SuperAppSnapshotDto incoming = full_snapshot();
  incoming.drives = {drive("d1", "another-fingerprint")};  // the id is held by another drive
  auto failed = import_superapp_snapshot(vault, incoming);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("UNIQUE"), std::string::npos) << failed.error();
  for (const char* table : {"projects", "project_tasks", "talk_messages", "contacts", "notes"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(query_int(vault, std::string("SELECT COUNT(*) FROM ") + table), 0);
  }
  EXPECT_EQ(query_text(vault, "SELECT hardware_fingerprint FROM drives"), "fp1");
}

TEST_F(SnapshotImportTest, ScopeFlagsChooseTheArrays) {
  auto vault = open_vault();
  import(vault, full_snapshot());
  auto only_contacts = export_superapp_snapshot(vault, {.contacts = true});
  ASSERT_TRUE(only_contacts) << only_contacts.error();
  EXPECT_TRUE(only_contacts->contacts && only_contacts->devices);
  EXPECT_FALSE(only_contacts->drives || only_contacts->projects || only_contacts->notes ||
               only_contacts->talk_channels || only_contacts->clipboard_items);
  auto only_drives = export_superapp_snapshot(vault, {.drives = true});
  ASSERT_TRUE(only_drives);
  EXPECT_TRUE(only_drives->drives && only_drives->devices);
  EXPECT_FALSE(only_drives->contacts);
  auto none = export_superapp_snapshot(vault, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, SuperAppSnapshotDto{});
  auto notes = export_superapp_snapshot(vault, {.notes = true, .clipboard_items = true});
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->notes && notes->clipboard_items);
  EXPECT_FALSE(notes->automations || notes->agents || notes->agent_sessions);
}

TEST_F(SnapshotImportTest, ReportsLinksAndHostsThatCannotWorkHere) {
  auto vault = open_vault();
  const auto present = dir() / "present.txt";
  ASSERT_TRUE(base::write_file(present, "x"));
  SuperAppSnapshotDto incoming;
  incoming.share_links = {
      {.id = "gone", .slug = "s1", .target_uri = "local://" + (dir() / "missing.txt").string()},
      {.id = "here", .slug = "s2", .target_uri = "local://" + present.string()},
      {.id = "revoked", .slug = "s3", .target_uri = "local:///no/such", .revoked = true},
      {.id = "remote", .slug = "s4", .target_uri = "sftp://host/file"}};
  incoming.remote_hosts = {{.id = "nopin", .name = "A", .access_pin = " "},
                           {.id = "pin", .name = "B", .access_pin = "654321"}};
  const SnapshotImportStats stats = import(vault, incoming);
  EXPECT_EQ(stats.share_links, 4u);
  EXPECT_EQ(stats.share_links_missing_target, std::vector<std::string>{"gone"});
  EXPECT_EQ(stats.remote_hosts_missing_pin, std::vector<std::string>{"nopin"});
}

// A copy of a share link taken before it was revoked or used (an older cloud copy, a history
// entry) does not make it live again: the revocation and the highest count stay, for the same
// id and for another id that brings the same public address.
TEST_F(SnapshotImportTest, AnOlderCopyOfAShareLinkNeverUndoesItsRevocationOrItsDownloads) {
  auto vault = open_vault();
  SuperAppSnapshotDto stored;
  stored.share_links = {{.id = "revoked",
                         .slug = "slugaaaa",
                         .download_count = 1,
                         .max_downloads = 5,
                         .revoked = true},
                        {.id = "used", .slug = "slugbbbb", .download_count = 3, .max_downloads = 3},
                        {.id = "held", .slug = "slugcccc", .revoked = true}};
  import(vault, stored);

  SuperAppSnapshotDto older;
  older.share_links = {
      {.id = "revoked", .slug = "slugaaaa", .download_count = 0, .max_downloads = 5},
      {.id = "used", .slug = "slugbbbb", .download_count = 0, .max_downloads = 3},
      {.id = "other", .slug = "slugcccc"},  // another id with the revoked address
      {.id = "fresh", .slug = "slugdddd", .download_count = 2}};
  const SnapshotImportStats stats = import(vault, older);
  EXPECT_EQ(stats.share_links, 4u);
  const struct {
    std::string id;
    std::string expected;  // "revoked/download_count"
  } cases[] = {{"revoked", "1/1"}, {"used", "0/3"}, {"other", "1/0"}, {"fresh", "0/2"}};
  for (const auto& [id, expected] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(query_text(vault,
                         "SELECT revoked || '/' || download_count FROM share_links WHERE "
                         "id='" +
                             id + "'"),
              expected);
  }
  EXPECT_FALSE(resolve_and_increment_share_slug(vault, "slugaaaa").value());
  EXPECT_FALSE(resolve_and_increment_share_slug(vault, "slugbbbb").value());
  EXPECT_FALSE(resolve_and_increment_share_slug(vault, "slugcccc").value());
  EXPECT_TRUE(resolve_and_increment_share_slug(vault, "slugdddd").value());

  // A later copy that carries the revocation still revokes.
  SuperAppSnapshotDto later;
  later.share_links = {{.id = "fresh", .slug = "slugdddd", .download_count = 3, .revoked = true}};
  import(vault, later);
  EXPECT_EQ(query_text(vault,
                       "SELECT revoked || '/' || download_count FROM share_links WHERE "
                       "id='fresh'"),
            "1/3");
}

// A clipboard item changed here after a copy of the history was taken (in the same
// millisecond, or under a clock set back) keeps the change when that older copy comes back.
TEST_F(SnapshotImportTest, AnOlderCopyOfAClipboardItemNeverUndoesAnEditMadeSince) {
  auto vault = open_vault();
  for (const auto& [label, clock_step] :
       {std::pair{"same millisecond", 0}, std::pair{"clock set back", -5}}) {
    SCOPED_TRACE(label);
    auto item = create_clipboard_item(vault, {.content = "before"}).value();
    const SuperAppSnapshotDto copy = export_all(vault);
    clock().advance(std::chrono::milliseconds(clock_step));
    ASSERT_TRUE(update_clipboard_item(vault, item.id, {.content = "after"}));
    import(vault, copy);
    EXPECT_EQ(query_text(vault, "SELECT content FROM clipboard_items WHERE id='" + item.id + "'"),
              "after");
    clock().advance(std::chrono::milliseconds(10));
  }
}

// A copy of a contact taken before an edit made here (a history entry restored, a cloud copy
// pulled back) puts the contact back as the copy holds it, whatever its time; the stored update
// time only moves forward, so a window's save made from before a later copy's import is refused
// as stale, and that later copy brings its change too.
TEST_F(SnapshotImportTest, ACopyOfAContactUpdatesItsCarriedColumnsWhateverItsTime) {
  auto vault = open_vault();
  const ContactDto created = upsert_contact(vault, {.name = "Anna", .notes = "before"}).value();
  const SuperAppSnapshotDto older = export_all(vault);
  clock().advance(std::chrono::milliseconds(5));
  const ContactDto edited = upsert_contact(vault, {.id = created.id,
                                                   .name = "Anna B",
                                                   .notes = "edited here",
                                                   .expected_updated_at_ms = created.updated_at_ms})
                                .value();
  EXPECT_EQ(import(vault, older).contacts, 1u);
  const std::string contact_sql =
      "SELECT name || '/' || notes FROM contacts WHERE id='" + created.id + "'";
  const std::string time_sql = "SELECT updated_at_ms FROM contacts WHERE id='" + created.id + "'";
  EXPECT_EQ(query_text(vault, contact_sql), "Anna/before");
  EXPECT_EQ(query_int(vault, time_sql), static_cast<std::int64_t>(edited.updated_at_ms));

  SuperAppSnapshotDto later = export_all(vault);
  ContactDto& copy = later.contacts->front();
  ASSERT_EQ(copy.id, created.id);
  copy.notes = "edited there";
  copy.updated_at_ms = edited.updated_at_ms + 10;
  import(vault, later);
  EXPECT_EQ(query_text(vault, contact_sql), "Anna/edited there");
  auto stale = upsert_contact(vault, {.id = created.id,
                                      .name = "Anna",
                                      .notes = "stale window",
                                      .expected_updated_at_ms = edited.updated_at_ms});
  EXPECT_FALSE(stale);
  EXPECT_EQ(query_text(vault, contact_sql), "Anna/edited there");
}

// A copy taken before a project was renamed and one of its tasks edited here (a history
// snapshot restored, a cloud copy pulled back) puts both back as the copy holds them, by id
// whatever their times; a task the copy does not hold stays; a later copy brings its changes.
TEST_F(SnapshotImportTest, ACopyOfAProjectOrItsTaskReplacesItByIdWhateverItsTime) {
  auto vault = open_vault();
  const ProjectDto created = create_project(vault, {.name = "Plan"}).value();
  const ProjectTaskDto task =
      create_project_task(vault, created.id, {.title = "Write", .description = "before"}).value();
  const ProjectTaskDto untouched =
      create_project_task(vault, created.id, {.title = "Read", .description = "as it was"}).value();
  const SuperAppSnapshotDto older = export_all(vault);
  clock().advance(std::chrono::milliseconds(5));
  ASSERT_TRUE(update_project(vault, created.id, {.name = "Plan B"}));
  clock().advance(std::chrono::milliseconds(5));
  ASSERT_TRUE(update_project_task(vault, created.id, task.id, {.description = "edited here"}));
  const ProjectTaskDto added =
      create_project_task(vault, created.id, {.title = "New", .description = "made later"}).value();

  EXPECT_EQ(import(vault, older).projects, 1u);
  const std::string name_sql = "SELECT name FROM projects WHERE id='" + created.id + "'";
  const std::string task_sql = "SELECT description FROM project_tasks WHERE id='" + task.id + "'";
  EXPECT_EQ(query_text(vault, name_sql), "Plan");
  EXPECT_EQ(query_text(vault, task_sql), "before");
  EXPECT_EQ(
      query_text(vault, "SELECT description FROM project_tasks WHERE id='" + untouched.id + "'"),
      "as it was");
  EXPECT_EQ(query_text(vault, "SELECT description FROM project_tasks WHERE id='" + added.id + "'"),
            "made later");

  SuperAppSnapshotDto later = export_all(vault);
  ProjectDto& copy = later.projects->front();
  ASSERT_EQ(copy.id, created.id);
  copy.name = "Plan C";
  copy.updated_at_ms += 10;
  for (ProjectTaskDto& copied : copy.tasks) {
    if (copied.id != task.id) continue;
    copied.description = "edited there";
    copied.updated_at_ms += 10;
  }
  const SnapshotImportStats stats = import(vault, later);
  EXPECT_EQ(stats.projects, 1u);
  EXPECT_EQ(query_text(vault, name_sql), "Plan C");
  EXPECT_EQ(query_text(vault, task_sql), "edited there");
}

// A ticket, an agent and an agent session changed here after a copy was taken are put back as
// the copy holds them: they are replaced by id, and each counts.
TEST_F(SnapshotImportTest, ACopyOfATicketAgentOrSessionReplacesItByIdWhateverItsTime) {
  auto vault = open_vault();
  const TicketDto ticket = create_ticket(vault, {.title = "Bug", .body = "before"}).value();
  const AgentDto agent =
      upsert_agent(vault, {.name = "Helper", .provider = "local", .notes = "before"}).value();
  const AgentSessionDto session =
      create_agent_session(vault, {.agent_id = agent.id, .title = "Run", .status = "running"})
          .value();
  const SuperAppSnapshotDto older = export_all(vault);
  clock().advance(std::chrono::milliseconds(5));
  ASSERT_TRUE(update_ticket(vault, ticket.id, {.body = "edited here"}));
  ASSERT_TRUE(upsert_agent(
      vault, {.id = agent.id, .name = "Helper", .provider = "local", .notes = "edited here"}));
  ASSERT_TRUE(
      update_agent_session(vault, session.id, {.status = "done", .response_text = "the answer"}));

  const SnapshotImportStats stats = import(vault, older);
  EXPECT_EQ(stats.tickets, 1u);
  EXPECT_EQ(stats.agents, 1u);
  EXPECT_EQ(stats.agent_sessions, 1u);
  EXPECT_EQ(query_text(vault, "SELECT body FROM tickets WHERE id='" + ticket.id + "'"), "before");
  EXPECT_EQ(query_text(vault, "SELECT notes FROM agents WHERE id='" + agent.id + "'"), "before");
  EXPECT_EQ(
      query_text(vault,
                 "SELECT status || '/' || coalesce(response_text, '') FROM agent_sessions WHERE "
                 "id='" +
                     session.id + "'"),
      "running/");
}

TEST_F(SnapshotImportTest, NothingToImportWritesNothing) {
  auto vault = open_vault();
  EXPECT_EQ(import(vault, SuperAppSnapshotDto{}), SnapshotImportStats{});
  SuperAppSnapshotDto empty;
  empty.projects.emplace();
  empty.devices.emplace();
  EXPECT_EQ(import(vault, empty), SnapshotImportStats{});
}

// A copy from a machine whose clock runs years ahead (or a hostile one stamping the largest
// value) never replaces a clipboard item this machine has, an edit made here keeps its change
// when that copy comes back, and a later copy from a machine with a sound clock still wins over
// the edit. A contact takes the copy's carried columns each time, its stored time never dated
// past this machine's clock.
TEST_F(SnapshotImportTest, ACopyDatedInTheFutureNeverUndoesAnEditMadeSince) {
  for (const auto& [label, stamp] : testing::kFarAheadStamps) {
    for (const bool known_here : {true, false}) {
      SCOPED_TRACE(std::string(label) + (known_here ? ", known here" : ", new here"));
      auto opened =
          VaultManager::open(dir() / ("v" + std::to_string(stamp) + (known_here ? "k" : "n")),
                             VaultOpenOptions{.clock = &clock()});
      ASSERT_TRUE(opened) << opened.error();
      VaultManager& vault = *opened;
      const std::string id = "c-" + std::to_string(known_here);
      if (known_here) {
        ASSERT_TRUE(upsert_contact(vault, {.id = id, .name = "Anna", .notes = "here"}));
      }
      SuperAppSnapshotDto copy;
      ContactDto contact{.id = id, .name = "Anna", .notes = "from the copy"};
      contact.created_at_ms = testing::kStartMs;
      contact.updated_at_ms = stamp;
      copy.contacts = std::vector<ContactDto>{contact};
      ClipboardItemDto item;
      item.id = "clip-" + id;
      item.kind = "text";
      item.content = "from the copy";
      item.created_at_ms = testing::kStartMs;
      item.updated_at_ms = stamp;
      copy.clipboard_items = std::vector<ClipboardItemDto>{item};
      import(vault, copy);

      const std::string notes_sql = "SELECT notes FROM contacts WHERE id='" + id + "'";
      const std::string time_sql = "SELECT updated_at_ms FROM contacts WHERE id='" + id + "'";
      const std::string clip_sql = "SELECT content FROM clipboard_items WHERE id='" + item.id + "'";
      // A clipboard item this machine did not have is taken in; a contact always is.
      EXPECT_EQ(query_text(vault, notes_sql), "from the copy");
      EXPECT_LE(query_int(vault, time_sql), static_cast<std::int64_t>(clock().now_ms()));
      EXPECT_EQ(query_text(vault, clip_sql), "from the copy");

      clock().advance(std::chrono::milliseconds(5));
      ASSERT_TRUE(upsert_contact(vault, {.id = id, .name = "Anna", .notes = "edited here"}));
      ASSERT_TRUE(update_clipboard_item(vault, item.id, {.content = "edited here"}));
      clock().advance(std::chrono::milliseconds(5));
      import(vault, copy);
      EXPECT_EQ(query_text(vault, notes_sql), "from the copy");
      EXPECT_LE(query_int(vault, time_sql), static_cast<std::int64_t>(clock().now_ms()));
      EXPECT_EQ(query_text(vault, clip_sql), "edited here");
      // A copy genuinely made after that edit, on a machine with a sound clock, still wins.
      clock().advance(std::chrono::milliseconds(5));
      contact.notes = item.content = "later there";
      contact.updated_at_ms = item.updated_at_ms = clock().now_ms();
      copy.contacts = std::vector<ContactDto>{contact};
      copy.clipboard_items = std::vector<ClipboardItemDto>{item};
      import(vault, copy);
      EXPECT_EQ(query_text(vault, notes_sql), "later there");
      EXPECT_EQ(query_text(vault, clip_sql), "later there");
    }
  }
}

// Drives seen at one millisecond are exported newest registered first, as the drive list shows
// them.
TEST_F(SnapshotImportTest, DrivesSeenAtOneMillisecondExportNewestRegisteredFirst) {
  auto vault = open_vault();
  std::vector<std::string> drives;
  std::string sql;
  for (int i = 0; i < 300; ++i) {
    drives.push_back("DRV-" + std::to_string(i));
    sql +=
        "INSERT INTO drives (id, hardware_fingerprint, fingerprint_confidence, label, "
        "last_seen_ms) VALUES ('" +
        drives.back() + "', 'fp-" + drives.back() + "', 'hardware_serial', 'Label', " +
        std::to_string(10 + i / 3) + ");";
  }
  exec(vault, sql);
  EXPECT_EQ(testing::ids_of(export_drive_cloud_meta(vault).value()),
            testing::newest_made_first(drives));
}

}  // namespace
}  // namespace varmello::vault
