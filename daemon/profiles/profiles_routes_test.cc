/*
 * Sends requests to the profile, history, terms and account routes through an in-process harness
 * over a temporary folder, then compares the answers with the files and vault records they leave
 * behind. A harness on a second folder plays another installation, while extra harnesses on the
 * same folder play concurrent writers. Write failures are provoked by putting a folder where a
 * file belongs, or a file where a folder belongs. Several tests loop over cases against one
 * folder, so a later case starts from what the earlier one stored.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "base/file_io.h"
#include "base/json.h"
#include "daemon/core/service_test_support.h"
#include "daemon/profiles/profiles_routes.h"
#include "daemon/profiles/profiles_routes_test_support.h"
#include "profile/history.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "sync/config/sovereignty.h"
#include "vault/audit_chain.h"
#include "vault/notes/clipboard_items.h"

namespace varmello::daemon {
namespace {

using http::Method;
using nlohmann::json;
using testing::error_of;
using testing::json_of;

// A profile with something in every section the interface edits.
json rich_profile() {
  // `vault` is written as an array to exercise the positional form of a section: [5, 60] fills its
  // fields in order, and the round trip finds the 60 again as clipboard_clear_secs. Inside the raw
  // string \n stays a JSON escape, so the label holds a real line break once parsed.
  return json::parse(R"({
    "sync_mask": {"general": true, "notes": false},
    "sections": {
      "general": {"theme": "dark", "language": "en", "installed_apps": ["a", "b", "c"]},
      "hotlist": [{"uri": "local:///home/u/Docs", "label": "Docs"}, {"uri": "", "label": "é\n"}],
      "sync_prefs": {"device_name": "box", "sync_interval_secs": 7},
      "editor_prefs": {"font_size": 15, "editor_mode": "vim"},
      "app_settings": {"murrowen": {"notify_scope": "DM"}, "vault": [5, 60],
                       "lintorve": {"autosave": false, "font_size": 18, "editor_mode": "vim"},
                       "varmello": {"default_conflict_policy": "skip"}},
      "brindlet_presets": [{"id": "p1", "name": "P", "mode": "copy", "updated_at_ms": 3}]
    },
    "terms_acceptance": {"terms_version": "2026.05-alpha", "accepted_at_ms": 11}
  })");
}

// GoogleTest builds a new fixture object for each test. Tests below count on an untouched folder,
// for instance on no acceptance being stored and no profile file existing yet.
class ProfilesRoutesTest : public testing::ProfileRoutesFixture {};

// The first save may fill in defaults, so the comparison is between two reads: the second save
// sends back exactly the bytes the first read answered, and nothing may change on that trip.
TEST_F(ProfilesRoutesTest, GetThenPutRoundTripsEverySectionByteForByte) {
  auto saved = api_.put("/api/profile/config", rich_profile());
  ASSERT_EQ(saved.status, 200u) << saved.body;
  auto first = api_.get("/api/profile/config");
  ASSERT_EQ(first.status, 200u) << first.body;
  auto again = api_.call(Method::put, "/api/profile/config", first.body);
  ASSERT_EQ(again.status, 200u) << again.body;
  auto second = api_.get("/api/profile/config");
  // ordered_json keeps the keys as they arrived. Plain json sorts them, which would hide a change
  // in field order from the dump comparison.
  auto ordered_first = nlohmann::ordered_json::parse(first.body);
  auto ordered_second = nlohmann::ordered_json::parse(second.body);
  EXPECT_EQ(ordered_first["sections"].dump(), ordered_second["sections"].dump());
  // Saving stamps a new time, so this one field may differ between the two reads and is taken out
  // before the whole documents are compared.
  ordered_first.erase("updated_at_ms");
  ordered_second.erase("updated_at_ms");
  EXPECT_EQ(ordered_first.dump(), ordered_second.dump());
  auto document = json_of(second);
  EXPECT_EQ(document["sections"]["hotlist"][1]["label"], "é\n");
  EXPECT_EQ(document["sections"]["app_settings"]["vault"]["clipboard_clear_secs"], 60);
  // The settings panel's own fields come back as saved.
  EXPECT_EQ(document["sections"]["app_settings"]["lintorve"]["autosave"], false);
  EXPECT_EQ(document["sections"]["app_settings"]["lintorve"]["font_size"], 18);
  EXPECT_EQ(document["sections"]["app_settings"]["lintorve"]["editor_mode"], "vim");
  EXPECT_EQ(document["sections"]["app_settings"]["varmello"]["default_conflict_policy"], "skip");
  // rich_profile() carries no workspaces, so this entry is one the service filled in.
  EXPECT_EQ(document["sections"]["workspaces"][0]["id"], "default");
  EXPECT_EQ(document["sync_mask"]["notes"], false);
  // The stored file is the pretty form of the same document.
  EXPECT_EQ(base::json::to_json(stored().sections),
            nlohmann::ordered_json::parse(again.body)["sections"].dump());
}

// A damaged profile document is served as a fresh one, but it is set aside first and the
// answer says so: the first save can no longer replace what the user had.
TEST_F(ProfilesRoutesTest, ADamagedProfileIsSetAsideAndTheAnswerSaysSo) {
  auto file = dir_.path() / "vurad-profile.json";
  // The text breaks off inside a string, as a half-written file would, so it cannot be parsed at
  // all.
  const std::string damaged = R"({"schema_version": 1, "sections": {"hotlist": [{"uri": "local:/)";
  ASSERT_TRUE(base::write_file(file, damaged));
  auto first = api_.get("/api/profile/config");
  ASSERT_EQ(first.status, 200u) << first.body;
  auto told = json_of(first)["damaged_files_set_aside"];
  ASSERT_EQ(told.size(), 1u) << first.body;
  std::filesystem::path copy = told[0].get<std::string>();
  EXPECT_TRUE(copy.filename().native().starts_with("vurad-profile.json.corrupt-"));
  // The copy must hold the damaged bytes exactly, since they are what the user could still recover
  // something from.
  EXPECT_EQ(base::read_file(copy).value(), damaged);
  EXPECT_TRUE(first.header("x-damaged-files-set-aside"));

  // The warning belongs to the request that met the damage: the following save and read must not
  // repeat it, and the save must leave the copy alone.
  auto saved = api_.put("/api/profile/config", rich_profile());
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_FALSE(json_of(saved).contains("damaged_files_set_aside"));
  EXPECT_EQ(base::read_file(copy).value(), damaged);
  EXPECT_FALSE(json_of(api_.get("/api/profile/config")).contains("damaged_files_set_aside"));

  // A damaged account registry: set aside, told, and not written back empty over the bytes.
  auto registry = profile::registry_file_path(dir_.path());
  // The registry lies in a subfolder that this test has had no reason to create so far.
  std::filesystem::create_directories(registry.parent_path());
  ASSERT_TRUE(base::write_file(registry, R"({"profiles": [{"sub": "a", "name": )"));
  auto listed = api_.get("/api/profiles");
  ASSERT_EQ(listed.status, 200u) << listed.body;
  auto registry_told = json_of(listed)["damaged_files_set_aside"];
  ASSERT_EQ(registry_told.size(), 1u) << listed.body;
  EXPECT_EQ(base::read_file(registry_told[0].get<std::string>()).value(),
            R"({"profiles": [{"sub": "a", "name": )");
}

TEST_F(ProfilesRoutesTest, PutStampsTheDocumentAndReplacesBlankOrLegacyEndpoints) {
  struct Case {
    std::string endpoint;
    std::string stored;
  };
  // A blank endpoint and the old host, even with a path behind it, become the default. An endpoint
  // of the user's own is stored with its surrounding spaces, so any trimming serves the comparison
  // and not the stored value.
  const Case cases[] = {
      {"  ", profile::default_cloud_endpoint()},
      {"https://sync.vurad.cloud/x", profile::default_cloud_endpoint()},
      {" https://mine.example/p ", " https://mine.example/p "},
  };
  for (const auto& [endpoint, expected] : cases) {
    // The client also sends values for fields the service owns. Schema 5 must come back as 1,
    // app_id "x" as the service's own id, and the time 1 as something later.
    auto answer = api_.put("/api/profile/config", {{"cloud_endpoint_url", endpoint},
                                                   {"schema_version", 5},
                                                   {"app_id", "x"},
                                                   {"updated_at_ms", 1}});
    ASSERT_EQ(answer.status, 200u) << answer.body;
    auto body = json_of(answer);
    EXPECT_EQ(body["cloud_endpoint_url"], expected);
    EXPECT_EQ(body["schema_version"], 1);
    EXPECT_EQ(body["app_id"], "quendrial-space");
    EXPECT_GT(body["updated_at_ms"].get<std::uint64_t>(), 1u);
    EXPECT_EQ(stored().cloud_endpoint_url, expected);
  }
}

TEST_F(ProfilesRoutesTest, BodiesWithFaultsGetTheReadersRefusals) {
  // `text` need only occur somewhere in the answer, so a case pins the telling part of a message
  // and not its full wording.
  struct Case {
    std::string body;
    http::Headers headers;
    unsigned status;
    std::string_view text;
  };
  const http::Headers json_type{{"content-type", "application/json"}};
  // Broken JSON gets 400 and readable JSON of the wrong shape 422. The last case is the exception:
  // a hotlist entry may be a positional array of uri and label, so the third element "x" counts as
  // trailing characters and gives 400. In the theme case, column 33 is the position of the digit 5
  // in the body.
  const Case cases[] = {
      {"{}", {{"content-type", "text/plain"}}, 415, "Content-Type"},
      {R"({"sections":{"general":{} "hotlist":[]}})", json_type, 400, "sections.?"},
      {R"({"sections":{"general":{"theme":5}}})", json_type, 422,
       "sections.general.theme: invalid type: integer `5`, expected a string at line 1 column 33"},
      {R"({"app_id":"a","app_id":"b"})", json_type, 422, "duplicate field `app_id`"},
      {R"({"sections":{"hotlist":[{"uri":"u"}]}})", json_type, 422,
       "sections.hotlist[0]: missing field `label`"},
      {"null", json_type, 422, "struct VuradProfileConfig"},
      {R"({"sections":{"hotlist":[["u","l","x"]]}})", json_type, 400, "trailing characters"},
  };
  for (const auto& [body, headers, status, text] : cases) {
    SCOPED_TRACE(body);
    auto answer = api_.call(Method::put, "/api/profile/config", body, headers);
    EXPECT_EQ(answer.status, status) << answer.body;
    EXPECT_NE(answer.body.find(text), std::string::npos) << answer.body;
  }
  // Every refusal must come before the write: after all these bodies the profile file still does
  // not exist.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "vurad-profile.json"));
}

TEST_F(ProfilesRoutesTest, ExportThenImportIntoAFreshConfigRestoresExactlyTheMaskedSections) {
  ASSERT_EQ(api_.put("/api/profile/config", rich_profile()).status, 200u);
  auto exported = api_.call(Method::post, "/api/profile/export");
  ASSERT_EQ(exported.status, 200u) << exported.body;
  auto file = json_of(exported);
  // What is exported is a plain document: it carries no etag and no envelope in place of its
  // sections.
  EXPECT_TRUE(file["etag"].is_null());
  EXPECT_FALSE(file.contains("zk_sections_envelope"));

  base::testing::TempDir other_dir;
  testing::RouteHarness other(other_dir.path());
  // Font size 9 differs from the 15 in the exported file, so a later 9 proves that the masked
  // section was left alone.
  ASSERT_EQ(other.put("/api/profile/config", {{"sections", {{"editor_prefs", {{"font_size", 9}}}}}})
                .status,
            200u);
  // The mask names only the two sections to leave out. The keys it omits take the mask's defaults,
  // which is why notes ends up true below although the exported file says false.
  json mask = {{"general", false}, {"editor_prefs", false}};
  auto imported = other.post("/api/profile/import", {{"profile", file}, {"apply_mask", mask}});
  ASSERT_EQ(imported.status, 200u) << imported.body;
  auto after = json_of(other.get("/api/profile/config"));
  EXPECT_EQ(after["sections"]["hotlist"], file["sections"]["hotlist"]);
  EXPECT_EQ(after["sections"]["app_settings"], file["sections"]["app_settings"]);
  EXPECT_EQ(after["sections"]["sync_prefs"], file["sections"]["sync_prefs"]);
  EXPECT_EQ(after["sections"]["brindlet_presets"], file["sections"]["brindlet_presets"]);
  // This installation never set a theme, so "light" is its default, against "dark" in the file.
  EXPECT_EQ(after["sections"]["general"]["theme"], "light");     // masked out
  EXPECT_EQ(after["sections"]["editor_prefs"]["font_size"], 9);  // masked out
  EXPECT_EQ(after["sync_mask"]["general"], false);
  EXPECT_EQ(after["sync_mask"]["notes"], true);  // the apply mask's own default
  EXPECT_EQ(after["terms_acceptance"], file["terms_acceptance"]);

  // The list starts with the newest entry, here the state kept just before the import replaced it.
  auto history = json_of(other.get("/api/profile/history"));
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history[0]["source"], "pre-import");

  // Without an apply mask the file's own mask is applied; a body without profile is refused.
  auto own = other.post("/api/profile/import", {{"profile", file}});
  EXPECT_EQ(json_of(own)["sections"]["general"]["theme"], "dark");
  auto refused = other.post("/api/profile/import", json::object());
  EXPECT_EQ(refused.status, 422u);
  EXPECT_NE(refused.body.find("missing field `profile`"), std::string::npos);
}

// The clipboard takes pictures far larger than the default body limit, and the export carries
// them in its module snapshot: a file the export wrote must go back in through the import.
TEST_F(ProfilesRoutesTest, AnExportHoldingALargePictureImportsIntoAFreshConfig) {
  // 'A' is a valid base64 character, so the 3 MiB of them form a well-formed data URI, though not
  // a real picture.
  const std::string picture = "data:image/png;base64," + std::string(3u * 1024 * 1024, 'A');
  auto clip = api_.post("/api/pellinor/items", {{"title", "Screenshot"}, {"image_data", picture}});
  // Failure messages show only the first 200 characters; the whole body would put megabytes into
  // the test log.
  ASSERT_EQ(clip.status, 200u) << clip.body.substr(0, 200);
  const std::string clip_id = json_of(clip)["id"];
  auto exported = api_.call(Method::post, "/api/profile/export");
  ASSERT_EQ(exported.status, 200u) << exported.body.substr(0, 200);
  // This is the premise of the test: an export that fitted the default limit would be imported
  // without the raised limit of the import route, and the test would prove nothing.
  ASSERT_GT(exported.body.size(), http::kDefaultBodyLimit);

  base::testing::TempDir other_dir;
  testing::RouteHarness other(other_dir.path());
  auto imported = other.post("/api/profile/import", {{"profile", json_of(exported)}});
  ASSERT_EQ(imported.status, 200u) << imported.body.substr(0, 200);
  // The item is looked up in the second installation's vault under its original id, so the import
  // must have merged it there and kept the id.
  const auto items = vault::list_clipboard_items(other.state().vault).value();
  const auto carried = std::find_if(items.begin(), items.end(),
                                    [&](const auto& item) { return item.id == clip_id; });
  ASSERT_NE(carried, items.end());
  EXPECT_EQ(carried->image_data, picture);
}

// The history copy taken before an import is a convenience, not a condition: when it cannot be
// written (a file stands where the history folder belongs, a full disk) the import still does
// what the user asked, and the history stays as it was.
TEST_F(ProfilesRoutesTest, AnImportGoesOnWhenItsHistoryCopyCannotBeWritten) {
  ASSERT_EQ(api_.put("/api/profile/config", rich_profile()).status, 200u);
  auto file = json_of(api_.call(Method::post, "/api/profile/export"));
  // The theme goes from "dark" to "blue" so that the import has an effect to look for; importing
  // an unchanged export would look the same whether applied or not.
  file["sections"]["general"]["theme"] = "blue";
  const auto history = profile::history_dir_for(dir_.path() / "vurad-profile.json");
  // Anything already standing at the history path has to go first, as a plain file cannot be
  // written over a folder.
  std::filesystem::remove_all(history);
  ASSERT_TRUE(base::write_file(history, "not a folder"));

  auto imported = api_.post("/api/profile/import", {{"profile", file}});
  EXPECT_EQ(imported.status, 200u) << imported.body;
  EXPECT_EQ(json_of(api_.get("/api/profile/config"))["sections"]["general"]["theme"], "blue");
  // The obstacle keeps its content, so the import did not clear the path to make room for its
  // history.
  EXPECT_EQ(base::read_file(history).value(), "not a folder");
}

TEST_F(ProfilesRoutesTest, HistorySnapshotRestoresAChangedProfile) {
  ASSERT_EQ(api_.put("/api/profile/config", rich_profile()).status, 200u);
  // The label is sent with spaces around it and comes back trimmed, as "kept".
  auto snapshot =
      api_.call(Method::post, "/api/profile/history/snapshot", R"({"label":"  kept "})");
  ASSERT_EQ(snapshot.status, 200u) << snapshot.body;
  auto entry = json_of(snapshot);
  EXPECT_EQ(entry["label"], "kept");
  EXPECT_EQ(entry["source"], "manual-snapshot");
  auto changed = rich_profile();
  // The extra pair of braces makes one element that is an object. With one pair fewer, nlohmann
  // would build an array of two string pairs, [["uri","x"],["label","changed"]].
  changed["sections"]["hotlist"] = json::array({{{"uri", "x"}, {"label", "changed"}}});
  changed["sections"]["general"]["theme"] = "blue";
  ASSERT_EQ(api_.put("/api/profile/config", changed).status, 200u);

  auto id = entry["id"].get<std::string>();
  auto restored = api_.call(Method::post, "/api/profile/history/" + id + "/restore");
  ASSERT_EQ(restored.status, 200u) << restored.body;
  auto now = json_of(api_.get("/api/profile/config"));
  EXPECT_EQ(now["sections"]["hotlist"], rich_profile()["sections"]["hotlist"]);
  EXPECT_EQ(now["sections"]["general"]["theme"], "dark");

  auto sources = std::vector<std::string>();
  for (auto& row : json_of(api_.get("/api/profile/history"))) sources.push_back(row["source"]);
  // The restore records the state it is about to replace, so its own entry is now the newest and
  // can itself be restored.
  EXPECT_EQ(sources.front(), "pre-restore");
  // An id of acceptable form that names no entry gives 404. One with a space, sent as %20 and
  // decoded before the check, is refused for its form with a message that repeats it.
  EXPECT_EQ(api_.call(Method::post, "/api/profile/history/1_none/restore").status, 404u);
  EXPECT_EQ(error_of(api_.del("/api/profile/history/a%20b")),
            "Érvénytelen profil előzmény azonosító: a b");
  // Deleting is answered by whether something was removed: the first call reports true, the same
  // call again false.
  EXPECT_EQ(json_of(api_.del("/api/profile/history/" + id))["ok"], true);
  EXPECT_EQ(json_of(api_.del("/api/profile/history/" + id))["ok"], false);
}

// A restore takes the snapshot's sections back but never widens what leaves the machine: the
// tables and sections the user keeps out of the cloud copy stay out, and cloud sync stays as it
// is now.
TEST_F(ProfilesRoutesTest, HistoryRestoreKeepsTheCurrentSyncMask) {
  struct Case {
    json snapshot_mask;
    json current_mask;
  };
  // In the first case both masks agree. In the second the snapshot's mask says nothing of contacts
  // or general and has cloud sync on, while the current one turns all three off, so taking the
  // snapshot's mask would widen what is synced.
  const Case cases[] = {
      {{{"contacts", false}, {"remote_hosts", false}, {"cloud_sync_enabled", true}},
       {{"contacts", false}, {"remote_hosts", false}, {"cloud_sync_enabled", true}}},
      {{{"cloud_sync_enabled", true}},
       {{"contacts", false}, {"general", false}, {"cloud_sync_enabled", false}}},
  };
  for (const auto& [snapshot_mask, current_mask] : cases) {
    SCOPED_TRACE(current_mask.dump());
    auto before = rich_profile();
    before["sync_mask"] = snapshot_mask;
    ASSERT_EQ(api_.put("/api/profile/config", before).status, 200u);
    auto snapshot = api_.call(Method::post, "/api/profile/history/snapshot", "{}");
    ASSERT_EQ(snapshot.status, 200u) << snapshot.body;
    auto now = rich_profile();
    now["sync_mask"] = current_mask;
    now["sections"]["general"]["theme"] = "blue";
    ASSERT_EQ(api_.put("/api/profile/config", now).status, 200u);
    // The masks above are partial, so the full mask, with its defaults filled in, is read back
    // here to have something the restored document can equal.
    const auto mask = json_of(api_.get("/api/profile/config"))["sync_mask"];

    auto id = json_of(snapshot)["id"].get<std::string>();
    auto restored = api_.call(Method::post, "/api/profile/history/" + id + "/restore");
    ASSERT_EQ(restored.status, 200u) << restored.body;
    auto after = json_of(api_.get("/api/profile/config"));
    // The second case has general masked out, yet its theme returns to "dark": the mask is
    // preserved by the restore but does not filter it.
    EXPECT_EQ(after["sections"]["general"]["theme"], "dark");  // every section is taken back
    EXPECT_EQ(after["sync_mask"], mask);
    // The stored file is checked as well as the answer, since the two could differ.
    EXPECT_EQ(json::parse(base::json::to_json(stored().sync_mask)), mask);
  }
}

// Both writers read the whole document, change their part and write it back. If their steps
// interleaved, the later write would put back the other's old section.
TEST_F(ProfilesRoutesTest, ARouteAndABackgroundWriterLoseNoUpdate) {
  auto path = dir_.path() / "vurad-profile.json";
  ASSERT_EQ(api_.put("/api/profile/config", json::object()).status, 200u);
  constexpr int kRounds = 40;
  std::thread background([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Each round adds one hotlist row, so a single lost update leaves fewer than 40 rows at the
      // end. The callback changes the document it is handed, not one read beforehand.
      auto saved = profile::update_profile_file(path, [&](profile::VuradProfileConfig& document) {
        document.sections.hotlist.push_back({std::to_string(i), "background"});
        return base::Result<void>();
      });
      // An ASSERT in a lambda returns from that lambda only, so a failure here ends the background
      // thread's work and not the test.
      ASSERT_TRUE(saved) << saved.error();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    auto accepted = api_.post("/api/terms/accept", {{"locale", "en"}});
    ASSERT_EQ(accepted.status, 200u) << accepted.body;
  }
  // The file is read only after the join, when no writer is left.
  background.join();
  auto document = stored();
  EXPECT_EQ(document.sections.hotlist.size(), std::size_t{kRounds});
  ASSERT_TRUE(document.terms_acceptance);
  EXPECT_EQ(document.terms_acceptance->locale, "en");
}

TEST_F(ProfilesRoutesTest, TermsStatusAndAcceptance) {
  auto status = json_of(api_.get("/api/terms/status"));
  EXPECT_EQ(status,
            json::parse(R"({"current_version":"2026.05-alpha","accepted":false,"record":null})"));
  // Acceptance of another version is recorded, trimmed to "2025.01", and answered with ok, but
  // accepted stays false because it is not the current version. The blank locale falls back to
  // "hu".
  auto other = api_.post("/api/terms/accept", {{"terms_version", " 2025.01 "}, {"locale", "  "}});
  ASSERT_EQ(other.status, 200u);
  // The time of acceptance varies between runs, so the text is compared only up to that number.
  EXPECT_TRUE(other.body.starts_with(R"({"accepted":false,"ok":true,"record":{"accepted_at_ms":)"))
      << other.body;
  EXPECT_EQ(json_of(other)["record"]["terms_version"], "2025.01");
  EXPECT_EQ(json_of(other)["record"]["locale"], "hu");
  // A body that names no version accepts the current one.
  auto current = api_.post("/api/terms/accept", json::object());
  EXPECT_EQ(json_of(current)["accepted"], true);
  status = json_of(api_.get("/api/terms/status"));
  EXPECT_EQ(status["accepted"], true);
  EXPECT_EQ(status["record"]["app_version"], "2.32.0");
  // One request has written both copies: the record in the profile and the state file.
  EXPECT_EQ(stored().terms_acceptance->terms_version, "2026.05-alpha");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "terms_acceptance.json"));
  EXPECT_EQ(
      api_.call(Method::post, "/api/terms/accept", "{}", {{"content-type", "text/plain"}}).status,
      415u);
}

// An acceptance holds when either copy is written; with neither written nothing records it, so
// the route must not answer that the terms were accepted.
TEST_F(ProfilesRoutesTest, AnAcceptanceNeitherCopyTakesIsAnError) {
  struct Case {
    const char* name;
    bool state_file_writable;
    bool profile_writable;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"state file blocked", false, true, 200u},
      {"profile blocked", true, false, 200u},
      {"both blocked", false, false, 500u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, as an acceptance left by an earlier case could stand in
    // for one that was not written.
    base::testing::TempDir dir;
    testing::RouteHarness api{dir.path()};
    const auto state_file = dir.path() / "terms_acceptance.json";
    const auto profile_file = dir.path() / "vurad-profile.json";
    // A folder in a file's place makes its write fail.
    if (!c.state_file_writable) std::filesystem::create_directories(state_file);
    if (!c.profile_writable) std::filesystem::create_directories(profile_file);
    auto accepted = api.post("/api/terms/accept", json::object());
    EXPECT_EQ(accepted.status, c.status) << accepted.body;
    // A missing ok counts as true here, so a success may leave it out, but the 500 has to say
    // false explicitly.
    EXPECT_EQ(json_of(accepted).value("ok", true), c.status == 200u) << accepted.body;
    // A blocked path is still a folder, so this also shows that the route did not replace the
    // obstacle.
    EXPECT_EQ(std::filesystem::is_regular_file(state_file), c.state_file_writable);
    if (c.profile_writable) {
      auto document = profile::read_profile_file(profile_file);
      ASSERT_TRUE(document && document->terms_acceptance);
      EXPECT_EQ(document->terms_acceptance->terms_version, "2026.05-alpha");
    }
  }
}

// "Start offline" in the terms: the acceptance saves the local-only mode (keeping the rest of
// the profile) before anything it lets start, and audits the change.
TEST_F(ProfilesRoutesTest, TermsAcceptedOfflineSaveTheLocalOnlyMode) {
  // The hub switch is set only to be looked for later: it has to survive the change of mode.
  ASSERT_EQ(api_.put("/api/network/sovereignty", {{"mode", "standard"}, {"mesh_hub_enabled", true}})
                .status,
            200u);
  // An acceptance without the offline flag comes first, to show that accepting alone leaves the
  // mode at "standard".
  auto online = api_.post("/api/terms/accept", {{"locale", "en"}});
  ASSERT_EQ(online.status, 200u) << online.body;
  EXPECT_EQ(json_of(api_.get("/api/network/sovereignty"))["profile"]["mode"], "standard");

  auto offline = api_.post("/api/terms/accept", {{"locale", "en"}, {"offline", true}});
  ASSERT_EQ(offline.status, 200u) << offline.body;
  EXPECT_EQ(json_of(offline)["accepted"], true);
  auto profile = json_of(api_.get("/api/network/sovereignty"))["profile"];
  EXPECT_EQ(profile["mode"], "local_only");
  EXPECT_EQ(profile["mesh_hub_enabled"], true);
  EXPECT_EQ(json_of(api_.get("/api/network/egress-audit"))["offline_locked"], true);
  auto entries = vault::list_audit_chain_filtered(api_.state().vault, 10,
                                                  "sovereignty_mode_changed", std::nullopt);
  ASSERT_TRUE(entries);
  // Two entries are expected: "standard" from the save at the start and "local_only" from the
  // offline acceptance. The online acceptance changed no mode and adds none. Sorting keeps the
  // test independent of the order in which the chain is listed.
  std::vector<std::string> targets;
  for (const auto& entry : *entries) targets.push_back(entry.target);
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"local_only", "standard"}));
}

// Sovereignty saves answered while offline acceptances run stay saved: an acceptance changes the
// mode of the profile as stored at its write, never of a copy read before the save.
TEST_F(ProfilesRoutesTest, OfflineAcceptancesKeepTheSovereigntySavesMadeMeanwhile) {
  constexpr int kRounds = 200;
  constexpr int kAcceptors = 4;
  // Each round has its own address, so an older value written back over a newer one can be told
  // apart.
  const auto relay = [](int round) {
    return "https://relay-" + std::to_string(round) + ".example";
  };
  // The profile is loaded from the folder with an empty environment, so variables set on the test
  // machine have no say in the result.
  const auto stored_relay = [&] {
    return sync::load_network_sovereignty_profile(dir_.path(), sync::Environment::from_map({}))
        .relay_url.value_or("");
  };
  // Both are atomic because the acceptor threads use them while the main thread runs. Refusals are
  // counted and checked once after the join.
  std::atomic<bool> saving = true;
  std::atomic<int> refused_acceptances = 0;
  std::vector<std::thread> acceptors;
  for (int k = 0; k < kAcceptors; ++k) {
    acceptors.emplace_back([&] {
      // Every acceptor has its own harness on the shared folder, so the writers meet at the stored
      // file and not in one common application state.
      testing::RouteHarness own(dir_.path());
      while (saving) {
        if (own.post("/api/terms/accept", {{"locale", "en"}, {"offline", true}}).status != 200u) {
          ++refused_acceptances;
        }
      }
    });
  }
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    // An acceptance may turn the mode to local-only right after this save, so the mode is not
    // compared. The relay address is what an acceptance must leave alone.
    auto saved = api_.put("/api/network/sovereignty",
                          {{"mode", "custom_self_hosted"}, {"relay_url", relay(round)}});
    EXPECT_EQ(saved.status, 200u) << saved.body;
    if (stored_relay() != relay(round)) ++lost;
  }
  saving = false;
  for (auto& acceptor : acceptors) acceptor.join();
  EXPECT_EQ(refused_acceptances.load(), 0);
  EXPECT_EQ(lost, 0) << "sovereignty saves undone by an acceptance's stale copy";
  // With every acceptor stopped, the last address saved must still be there, which also catches an
  // overwrite that came after the check in the final round.
  EXPECT_EQ(stored_relay(), relay(kRounds - 1));
}

// Saving the profile settings refreshes the chat's own copy of its notification settings, also
// when the profile file itself cannot be written.
TEST_F(ProfilesRoutesTest, SavingTheSettingsRefreshesTheChatNotificationPreferences) {
  struct Case {
    const char* name;
    json murrowen;
    bool profile_writable;
    unsigned status;
    json expected;  // the chat's preferences afterwards, as its route answers them
  };
  // The chat's values are normalised: " DM " becomes direct_mentions, "zk" becomes hidden and
  // "off" becomes none, while whisper_model does not appear. Fields left out take their defaults
  // instead of their previous values: the first case sets bubble_enabled to false, and the second,
  // which omits it, expects true.
  const std::vector<Case> cases = {
      {"normalised copy",
       {{"notify_scope", " DM "},
        {"notify_preview", "zk"},
        {"notify_dnd", true},
        {"bubble_enabled", false},
        {"whisper_model", "ignored"}},
       true,
       200u,
       {{"notify_enabled", true},
        {"bubble_enabled", false},
        {"notify_scope", "direct_mentions"},
        {"notify_preview", "hidden"},
        {"notify_sound", true},
        {"notify_dnd", true},
        {"android_bg_service", true}}},
      {"profile file not writable",
       {{"notify_scope", "off"}, {"notify_sound", false}},
       false,
       500u,
       {{"notify_enabled", true},
        {"bubble_enabled", true},
        {"notify_scope", "none"},
        {"notify_preview", "sender_and_body"},
        {"notify_sound", false},
        {"notify_dnd", false},
        {"android_bg_service", true}}},
  };
  const auto profile_file = dir_.path() / "vurad-profile.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.profile_writable) {
      // The earlier case left a regular file here, and create_directories cannot make a folder
      // where a file stands, so the file is removed first.
      std::filesystem::remove(profile_file);
      std::filesystem::create_directories(profile_file);
    }
    auto saved = api_.put("/api/profile/config",
                          json{{"sections", {{"app_settings", {{"murrowen", c.murrowen}}}}}});
    // In the second case the save is answered with 500, yet the preferences read next must already
    // show the new values.
    EXPECT_EQ(saved.status, c.status) << saved.body;
    auto prefs = api_.get("/api/talk/notification-prefs");
    ASSERT_EQ(prefs.status, 200u) << prefs.body;
    EXPECT_EQ(json_of(prefs), c.expected);
  }
}

// Runs the coroutine to its end on the calling thread. run() has to come before get(): nothing
// else drives the context, so waiting on the future first would block forever. get() also rethrows
// an exception the coroutine ended with.
bool settle(AppState& state) {
  boost::asio::io_context context;
  auto settled =
      boost::asio::co_spawn(context, settle_terms_acceptance(state), boost::asio::use_future);
  context.run();
  return settled.get();
}

// The start-up gate reads the state file; an acceptance only the profile carries (an imported
// profile, say) is written to it, so the gate agrees with what the status shows.
TEST_F(ProfilesRoutesTest, AnAcceptanceOnlyInTheProfileReachesTheStateFile) {
  // With no acceptance in either place there is nothing to settle, and the answer is false.
  EXPECT_FALSE(settle(api_.state()));
  ASSERT_EQ(api_.post("/api/terms/accept", json::object()).status, 200u);
  const auto file = dir_.path() / "terms_acceptance.json";
  // Accepting wrote both copies; removing the state file leaves the profile as the only one that
  // carries it.
  ASSERT_TRUE(std::filesystem::remove(file));
  EXPECT_EQ(json_of(api_.get("/api/terms/status"))["accepted"], true);
  EXPECT_TRUE(settle(api_.state()));
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A switch or a removal the registry file does not take is an error, not an answer as if made.
TEST_F(ProfilesRoutesTest, ARegistryThatCannotBeSavedRefusesTheSwitchAndTheRemoval) {
  const auto registry = profile::registry_file_path(dir_.path());
  // The registry's folder cannot be created while a file holds its name, so each save of the
  // registry fails.
  ASSERT_TRUE(base::write_file(registry.parent_path(), "x"));  // a file where its folder belongs
  struct Case {
    const char* path;
    json body;
  };
  const std::vector<Case> cases = {
      {"/api/profiles/switch", {{"sub", "acct-1"}}},
      {"/api/profiles/remove", {{"sub", "acct-1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = api_.post(c.path, c.body);
    EXPECT_EQ(answer.status, 500u) << answer.body;
    EXPECT_EQ(json_of(answer)["ok"], false);
  }
  // The blocking file keeps its content after both refusals.
  EXPECT_EQ(base::read_file(registry.parent_path()).value(), "x");
}

TEST_F(ProfilesRoutesTest, SwitchAndRemoveAccounts) {
  // The account id is trimmed before use, so "  acct-1 " becomes the active "acct-1".
  auto switched = api_.post("/api/profiles/switch", {{"sub", "  acct-1 "}});
  ASSERT_EQ(switched.status, 200u) << switched.body;
  auto body = json_of(switched);
  EXPECT_EQ(body["registry"]["active_sub"], "acct-1");
  EXPECT_EQ(body["registry"]["drive_access_log"][0]["action"], "profile_switched");
  EXPECT_EQ(body["registry"]["drive_access_log"][0]["device_name"], "Local Device");
  EXPECT_EQ(body["profile"]["account_sub"], "acct-1");
  // The account's own file is written from now on.
  ASSERT_EQ(api_.put("/api/profile/config", rich_profile()).status, 200u);
  // From the switch on, the same config route writes to the account's folder, and the shared
  // profile file is not created at all.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "profiles" /
                                      profile::account_folder_name("acct-1") / "profile.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "vurad-profile.json"));

  // A switch without an id goes back to no account. The access log keeps its single row, so this
  // step adds none.
  auto cleared = json_of(api_.post("/api/profiles/switch", json::object()));
  EXPECT_TRUE(cleared["registry"]["active_sub"].is_null());
  EXPECT_EQ(cleared["registry"]["drive_access_log"].size(), 1u);
  // The account is made active again so that the removal meets an active one, which must clear
  // active_sub too.
  ASSERT_EQ(api_.post("/api/profiles/switch", {{"sub", "acct-1"}}).status, 200u);
  // The body is the positional form of the request: its one element stands for sub.
  auto removed = json_of(api_.post("/api/profiles/remove", json::array({"acct-1"})));
  EXPECT_TRUE(removed["active_sub"].is_null());
  // For a removal the id is required, whereas the switch above accepted an empty object.
  EXPECT_EQ(api_.post("/api/profiles/remove", json::object()).status, 422u);
  EXPECT_EQ(api_.get("/api/profiles").status, 200u);
}

}  // namespace
}  // namespace varmello::daemon
