// The module records that travel with a profile: the snapshot that an export and a history
// entry carry, and its merge into the vault on an import or a restore.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/profiles/profiles_routes_test_support.h"
#include "profile/history.h"
#include "vault/contacts/contact_store.h"
#include "vault/notes/notes.h"
#include "vault/remote_hosts/remote_hosts.h"
#include "vault/shares/share_links.h"
#include "vault/superapp/drive_snapshot.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::json_of;

class ProfileSnapshotRoutesTest : public testing::ProfileRoutesFixture {};

// An imported profile's module records go to the vault; one element that does not read
// refuses the whole body at its path and merges nothing.
TEST_F(ProfileSnapshotRoutesTest, ImportMergesTheCarriedSnapshotOrRefusesItWhole) {
  vault::NoteDto note;
  note.id = "carried-note";
  note.title = "From elsewhere";
  note.created_at_ms = note.updated_at_ms = 1'700'000'000'000;
  json good_note = json::parse(base::json::to_json(note));
  json bad_note = good_note;
  bad_note["id"] = "bad";
  bad_note["title"] = 42;
  const auto body = [&](json notes) {
    return json{{"profile", {{"sections", {{"superapp_snapshot", {{"notes", notes}}}}}}}};
  };
  const auto stored_ids = [&] {
    std::vector<std::string> ids;
    const auto notes = vault::list_notes(api_.state().vault).value();
    for (const auto& n : notes) ids.push_back(n.id);
    return ids;
  };
  const auto before = stored_ids();

  auto refused = api_.post("/api/profile/import", body(json::array({good_note, bad_note})));
  EXPECT_EQ(refused.status, 422u);
  EXPECT_NE(refused.body.find("profile.sections.superapp_snapshot.notes[1].title: "),
            std::string::npos)
      << refused.body;
  EXPECT_EQ(stored_ids(), before);

  auto imported = api_.post("/api/profile/import", body(json::array({good_note})));
  ASSERT_EQ(imported.status, 200u) << imported.body;
  const auto after = stored_ids();
  EXPECT_NE(std::find(after.begin(), after.end(), "carried-note"), after.end());
  EXPECT_TRUE(stored().sections.superapp_snapshot == std::nullopt);
}

// The export carries the arrays the sync mask chooses; a history entry carries every array,
// and restoring it merges them back into the vault.
TEST_F(ProfileSnapshotRoutesTest, ExportAndHistoryCarryAFreshSnapshotAndRestoreMergesIt) {
  auto& vault = api_.state().vault;
  auto note = vault::create_note(vault, {.title = "Kept in the snapshot"});
  ASSERT_TRUE(note) << note.error();
  ASSERT_EQ(api_.put("/api/profile/config",
                     json{{"sync_mask", {{"projects", false}, {"automations", false}}}})
                .status,
            200u);
  auto exported = json_of(api_.post("/api/profile/export", json::object()));
  const json& snapshot = exported["sections"]["superapp_snapshot"];
  EXPECT_TRUE(snapshot["projects"].is_null());
  EXPECT_TRUE(snapshot["automations"].is_null());
  ASSERT_TRUE(snapshot["notes"].is_array());
  EXPECT_TRUE(snapshot["clipboard_items"].is_array());
  EXPECT_TRUE(std::any_of(snapshot["notes"].begin(), snapshot["notes"].end(),
                          [&](const json& n) { return n["id"] == note->id; }));

  auto entry = api_.post("/api/profile/history/snapshot", json{{"label", "with note"}});
  ASSERT_EQ(entry.status, 200u) << entry.body;
  const std::string id = json_of(entry)["id"];
  ASSERT_TRUE(vault::delete_note(vault, note->id).value());
  auto restored = api_.post("/api/profile/history/" + id + "/restore", json::object());
  ASSERT_EQ(restored.status, 200u) << restored.body;
  auto notes = vault::list_notes(vault).value();
  EXPECT_NE(std::find(notes.begin(), notes.end(), *note), notes.end());
  EXPECT_GE(json_of(restored)["superapp_import"]["notes"], 1);
}

// A restored history entry puts back a contact edited since, as the entry holds it, whatever
// its time: the restore first keeps the state it replaces in an entry of its own ("pre-restore"),
// which holds the edit. Columns the entry does not carry (the merge link) stay as they are.
TEST_F(ProfileSnapshotRoutesTest, AHistoryRestorePutsAnEditedContactBack) {
  auto& vault = api_.state().vault;
  const vault::ContactDto created =
      vault::upsert_contact(vault, {.name = "Anna", .notes = "before"}).value();
  auto entry = api_.post("/api/profile/history/snapshot", json{{"label", "with Anna"}});
  ASSERT_EQ(entry.status, 200u) << entry.body;
  const std::string id = json_of(entry)["id"];

  ASSERT_TRUE(vault::upsert_contact(vault, {.id = created.id,
                                            .name = "Anna B",
                                            .notes = "edited here",
                                            .expected_updated_at_ms = created.updated_at_ms}));
  // The edit made a minute after the entry was taken, and the contact merged into another.
  ASSERT_TRUE(vault.lock_database(vault::DatabaseUser::storage_module)
                  ->connection()
                  .execute("UPDATE contacts SET updated_at_ms = updated_at_ms + 60000, "
                           "merged_into_id = 'keep' WHERE id = '" +
                           created.id + "'"));
  const auto stored_contact = [&] {
    return vault.lock_database(vault::DatabaseUser::storage_module)
        ->connection()
        .query_text(
            "SELECT name || '/' || notes || '/' || merged_into_id FROM contacts WHERE id = ?1",
            created.id)
        .value_or("");
  };
  ASSERT_EQ(stored_contact(), "Anna B/edited here/keep");

  auto restored = api_.post("/api/profile/history/" + id + "/restore", json::object());
  ASSERT_EQ(restored.status, 200u) << restored.body;
  EXPECT_EQ(stored_contact(), "Anna/before/keep");
  EXPECT_EQ(json_of(restored)["superapp_import"]["contacts"], 1);

  const json history = json_of(api_.get("/api/profile/history"));
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.front()["source"], "pre-restore");
}

// A private room of other people replicated here, hidden from the local user, stays out of the
// export and the history entry with its messages; the rooms the user is shown travel as before.
TEST_F(ProfileSnapshotRoutesTest, TheSnapshotLeavesOutPrivateRoomsHiddenFromTheLocalUser) {
  const std::string shown = testing::post_room_with_message(
      api_, {{"name", "Shown room"}, {"visibility", "public"}}, "visible words");
  const std::string hidden =
      testing::post_someone_elses_room(api_, "Their secret room", "their secret words");
  const auto carried = [&](const json& snapshot) {
    std::string text;
    for (const auto& key : {"talk_channels", "talk_messages"}) {
      EXPECT_TRUE(snapshot[key].is_array()) << key;
      text += snapshot[key].dump();
    }
    return text;
  };
  auto exported = json_of(api_.post("/api/profile/export", json::object()));
  std::string text = carried(exported["sections"]["superapp_snapshot"]);
  EXPECT_NE(text.find(shown), std::string::npos);
  EXPECT_NE(text.find("visible words"), std::string::npos);
  EXPECT_EQ(text.find(hidden), std::string::npos);
  EXPECT_EQ(text.find("Their secret room"), std::string::npos);
  EXPECT_EQ(text.find("their secret words"), std::string::npos);

  auto entry = api_.post("/api/profile/history/snapshot", json{{"label", "rooms"}});
  ASSERT_EQ(entry.status, 200u) << entry.body;
  std::string history;
  for (const auto& file : std::filesystem::directory_iterator(
           profile::history_dir_for(dir_.path() / "vurad-profile.json"))) {
    history += base::read_file(file.path()).value_or("");
  }
  EXPECT_NE(history.find("visible words"), std::string::npos);
  EXPECT_EQ(history.find("their secret words"), std::string::npos);
}

// The import's answer is the applied profile with what the merge did: its counts and the
// records that cannot work here as they came (a share link whose file is missing on this
// machine, a remote host without a PIN), or the failure that left the vault untouched.
TEST_F(ProfileSnapshotRoutesTest, TheImportAnswerCarriesTheSnapshotStatistics) {
  const std::string present = (dir_.path() / "present.txt").string();
  ASSERT_TRUE(base::write_file(present, "x"));
  const auto link = [&](std::string id, std::string slug, std::string target) {
    vault::ShareLinkDto record;
    record.id = std::move(id);
    record.slug = std::move(slug);
    record.target_uri = std::move(target);
    return json::parse(base::json::to_json(record));
  };
  const auto host = [&](std::string id, std::string pin) {
    vault::RemoteHostDto record;
    record.id = id;
    record.name = id;
    record.access_pin = std::move(pin);
    return json::parse(base::json::to_json(record));
  };
  const json links = json::array({link("gone", "s1", "local://" + present + ".missing"),
                                  link("here", "s2", "local://" + present)});
  const json hosts = json::array({host("nopin", ""), host("pin", "654321")});
  // One id under two fingerprints: the second insert breaks the table's key.
  vault::DriveCloudMetaDto drive;
  drive.id = "d1";
  drive.hardware_fingerprint = "fp-a";
  json first_drive = json::parse(base::json::to_json(drive));
  json second_drive = first_drive;
  second_drive["hardware_fingerprint"] = "fp-b";
  const json clashing_drives = json::array({first_drive, second_drive});
  struct Case {
    const char* name;
    json snapshot;  // null: no snapshot carried
    json expected_import;
    bool expect_error;
  };
  const std::vector<Case> cases = {
      {"no snapshot", nullptr, nullptr, false},
      {"a failing merge", {{"drives", clashing_drives}, {"remote_hosts", hosts}}, nullptr, true},
      {"links and hosts",
       {{"share_links", links}, {"remote_hosts", hosts}},
       {{"share_links", 2},
        {"remote_hosts", 2},
        {"notes", 0},
        {"share_links_missing_target", json::array({"gone"})},
        {"remote_hosts_missing_pin", json::array({"nopin"})}},
       false},
  };
  const auto stored_hosts = [&] { return vault::list_remote_hosts(api_.state().vault).value(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json profile = json::object();
    if (!c.snapshot.is_null()) profile["sections"] = {{"superapp_snapshot", c.snapshot}};
    auto answer = api_.post("/api/profile/import", json{{"profile", profile}});
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const json body = json_of(answer);
    EXPECT_TRUE(body.contains("sync_mask"));  // still the profile document
    EXPECT_EQ(body.contains("superapp_import_error"), c.expect_error) << answer.body;
    if (c.expected_import.is_null()) {
      EXPECT_FALSE(body.contains("superapp_import")) << answer.body;
      EXPECT_TRUE(stored_hosts().empty());  // a failed merge wrote nothing
      continue;
    }
    ASSERT_TRUE(body.contains("superapp_import")) << answer.body;
    EXPECT_EQ(body["superapp_import"].size(), 16u);
    for (const auto& [key, value] : c.expected_import.items()) {
      EXPECT_EQ(body["superapp_import"][key], value) << key;
    }
  }
  EXPECT_EQ(stored_hosts().size(), 2u);
}

}  // namespace
}  // namespace varmello::daemon
