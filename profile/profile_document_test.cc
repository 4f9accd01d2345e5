/*
 * Pins down the JSON form of the profile document: what absent keys read as, which faults are
 * refused and at which path, and that written text reads back to the same text. Acceptance checks
 * mostly go through written(), which exercises reader and writer together. VuradProfileConfig
 * declares no equality operator, so whole documents are compared by their text. Refusal checks
 * call read_json directly to look at the error.
 */
#include "profile/profile_document.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::profile {
namespace {

using base::json::read_json;
using base::json::to_json;

// Reads the text and gives back its compact form. A refused input marks the test as failed and
// yields empty text, so a caller carries on to its next check.
std::string written(std::string_view text) {
  auto document = read_json<VuradProfileConfig>(text);
  // The streamed error() is evaluated only when the expectation fails, which is when there is an
  // error to read.
  EXPECT_TRUE(document) << text << ": " << document.error();
  return document ? to_json(*document) : std::string();
}

// The config has ten fields, and the unset envelope is the one left out, which gives the nine
// keys.
TEST(ProfileDocument, EmptyObjectAndArrayReadAsTheDefaultsAndWriteNineKeys) {
  const std::string empty = written("{}");
  EXPECT_EQ(empty, written("[]"));
  auto document = read_json<VuradProfileConfig>("{}").value();
  EXPECT_EQ(document.schema_version, 1u);
  EXPECT_EQ(document.app_id, "quendrial-space");
  EXPECT_EQ(document.updated_at_ms, 0u);
  // Compared with the function and not with a literal, because QUENDRIAL_CLOUD_URL can change the
  // base; only the path checked next is fixed.
  EXPECT_EQ(document.cloud_endpoint_url, default_cloud_endpoint());
  EXPECT_TRUE(document.cloud_endpoint_url.ends_with("/api/v1/vurad-sync"));
  EXPECT_FALSE(document.sync_mask.cloud_sync_enabled);
  EXPECT_TRUE(document.sync_mask.automations);
  // With `sections` absent altogether, `general` comes from record_default(), so the workspace id
  // and the app list are filled.
  EXPECT_EQ(document.sections.general.active_workspace_id, "default");
  EXPECT_EQ(document.sections.general.installed_apps,
            (std::vector<std::string>{"viewer-editor", "archive-manager"}));
  EXPECT_TRUE(empty.starts_with(R"({"schema_version":1,"app_id":"quendrial-space",)"
                                R"("updated_at_ms":0,"account_sub":null,"cloud_endpoint_url":)"))
      << empty;
  EXPECT_NE(empty.find(R"("etag":null,"sync_mask":{"general":true,)"), std::string::npos);
  // Unset optionals differ in how they are written: `terms_acceptance` stays as null, while
  // `zk_sections_envelope` loses its key.
  EXPECT_TRUE(empty.ends_with(R"(,"terms_acceptance":null})")) << empty;
  EXPECT_EQ(empty.find("zk_sections_envelope"), std::string::npos);
  EXPECT_NE(empty.find(R"("superapp_snapshot":null,"transfer_states":[],"transfer_audit":[],)"
                       R"("brindlet_presets":[]})"),
            std::string::npos);
  // Only fresh() stamps the clock; a document read without the key keeps 0, as checked above.
  EXPECT_GT(VuradProfileConfig::fresh().updated_at_ms, 0u);
}

// Guards the difference between an empty `general` object and a missing one. Adding or dropping
// the key changes the result, so a writer of partial documents must not treat the two as equal.
TEST(ProfileDocument, KeyAbsentValuesDifferFromTheDefaultGeneralSection) {
  // A present object starts from the member values: the id and the lists are empty, while the
  // theme and the view mode still have their defaults.
  auto present = read_json<VuradProfileConfig>(R"({"sections":{"general":{}}})").value();
  EXPECT_EQ(present.sections.general.active_workspace_id, "");
  EXPECT_TRUE(present.sections.general.installed_apps.empty());
  EXPECT_EQ(present.sections.general.theme, "light");
  EXPECT_EQ(present.sections.general.view_mode, "details");
  // Without the key, the section that the bundle was built with remains, widgets included.
  auto absent = read_json<VuradProfileConfig>(R"({"sections":{}})").value();
  EXPECT_EQ(absent.sections.general.pinned_widgets, std::vector<std::string>{"storage-meter"});
}

TEST(ProfileDocument, ReadsEveryRecordInBothFormsWithItsDefaults) {
  struct Case {
    std::string_view input;
    // Matched as a substring, so neighbouring keys in a fragment also fix the order in which
    // fields are written.
    std::string_view expected_fragment;  // in the compact text written back
  };
  // An array fills fields in declaration order and leaves the rest at their defaults, so [7] sets
  // `schema_version` alone. Unknown keys are skipped and case counts: "Murrowen" and "Theme" do
  // not touch `murrowen` and `theme`. Defaults apply to absent keys only, so an empty `ollama_url`
  // stays empty and an interval of 0 stays 0. The largest 32-bit and 64-bit values must come back
  // digit for digit, and a locale's strings come back sorted by key.
  const Case cases[] = {
      {"[7]", R"({"schema_version":7,"app_id":"quendrial-space")"},
      {R"({"sync_mask":{"general":false}})", R"("sync_mask":{"general":false,"workspaces":true,)"},
      {R"({"sync_mask":[false]})", R"("sync_mask":{"general":false,"workspaces":true,)"},
      {R"({"sync_mask":{"cloud_sync_enabled":true}})",
       R"("automations":true,"cloud_sync_enabled":true})"},
      {R"({"sections":{"hotlist":[["u","l"],{"label":"b","uri":"a","x":1}]}})",
       R"("hotlist":[{"uri":"u","label":"l"},{"uri":"a","label":"b"}])"},
      {R"({"sections":{"editor_prefs":[false]}})",
       R"("editor_prefs":{"autosave":false,"confirm_unsaved_close":true,"csv_colorize":true,"font_size":13,"editor_mode":"standard"})"},
      {R"({"sections":{"sync_prefs":{"sync_interval_secs":0}}})",
       R"("sync_prefs":{"device_name":"","sync_interval_secs":0})"},
      {R"({"sections":{"app_settings":{"murrowen":{"notify_dnd":true},"Murrowen":5}}})",
       R"("notify_sound":true,"notify_dnd":true,"android_bg_service":true})"},
      {R"({"sections":{"app_settings":{"lintorve":[4]}}})",
       R"("lintorve":{"tab_size":4,"word_wrap":true,"default_export_format":"html","auto_git_status":true,)"
       R"("autosave":true,"confirm_unsaved_close":true,"csv_colorize":true,"font_size":13,)"
       R"("editor_mode":"split","show_project_explorer":true})"},
      // The settings panel's fields are kept beside the record's own.
      {R"({"sections":{"app_settings":{"varmello":{"show_hidden":true,"default_conflict_policy":"skip"},)"
       R"("vault":{"auto_lock_minutes":5}}}})",
       R"("varmello":{"confirm_delete":true,"default_pane_view":"list","show_size_in_bytes":false,)"
       R"("dual_pane_default":true,"show_hidden":true,"verify_blake3":true,)"
       R"("default_conflict_policy":"skip"})"},
      {R"({"sections":{"app_settings":{"corvastine":[false]}}})",
       R"("corvastine":{"allow_incoming_control":false,"require_session_confirm":true,"stream_quality":"balanced",)"
       R"("allow_unattended":false,"default_kind":"desktop"})"},
      {R"({"sections":{"app_settings":{"vault":{"clipboard_clear_secs":4294967295}}}})",
       R"("vault":{"redundancy_warning_threshold":2,"clipboard_clear_secs":4294967295,)"
       R"("auto_lock_minutes":15,"require_321_alerts":true})"},
      {R"({"sections":{"app_settings":{"thaddrien":{"ollama_url":""}}}})",
       R"("thaddrien":{"ollama_url":"","mlx_url":"http://127.0.0.1:8080")"},
      {R"({"zk_sections_envelope":null,"etag":null,"updated_at_ms":18446744073709551615})",
       R"("updated_at_ms":18446744073709551615,)"},
      {R"({"sections":{"workspaces":[{"name":"W","id":"w","Theme":"x"}]}})",
       R"("workspaces":[{"id":"w","name":"W","description":"","left_uri":"","right_uri":"","show_hidden":false,"theme":"light")"},
      {R"({"sections":{"locales":[{"code":"xx","name":"X","strings":{"b":"2","a":"1"}}]}})",
       R"("locales":[{"code":"xx","name":"X","strings":{"a":"1","b":"2"}}])"},
      {R"({"terms_acceptance":["2026.05-alpha",5]})",
       R"("terms_acceptance":{"terms_version":"2026.05-alpha","accepted_at_ms":5,"locale":"","app_version":""}})"},
  };
  for (const auto& [input, fragment] : cases) {
    SCOPED_TRACE(input);
    auto text = written(input);
    EXPECT_NE(text.find(fragment), std::string::npos) << text;
  }
}

// Each row breaks one rule and expects the whole read to fail, with no partly filled document to
// look at.
TEST(ProfileDocument, RefusesEachKindOfFaultWithThePathOfTheValue) {
  struct Case {
    std::string_view input;
    // Compared exactly. A wrong value is reported at its own path, while a missing or repeated
    // field is reported at the record that holds it; the empty path is the document itself.
    std::string_view path;
    std::string_view text;
  };
  // Numbers are one step or more past their type: 256 for u8, 70000 for u16 (at most 65535),
  // 4294967296 for u32, -1 for u64. The long arrays hold one element too many, eleven for the
  // config's ten fields and twelve for the eleven of `general`. A record that is not optional
  // refuses null, and a short array is refused when a required field is left without a value. Rows
  // with an empty text check the path alone, since an empty string is found in every message.
  const Case cases[] = {
      {R"({"sections":{"general":{"theme":5}}})", "sections.general.theme", "expected a string"},
      {R"({"app_id":"a","app_id":"b"})", "", "duplicate field `app_id`"},
      {R"({"sections":{"hotlist":[{"uri":"u"}]}})", "sections.hotlist[0]", "missing field `label`"},
      {R"({"sections":{"hotlist":[["u"]]}})", "sections.hotlist[0]",
       "struct HotlistProfileItem with 2 elements"},
      {R"({"sync_mask":null})", "sync_mask", "struct ProfileSyncMask"},
      {R"({"sections":{"editor_prefs":{"font_size":70000}}})", "sections.editor_prefs.font_size",
       "u16"},
      {R"({"sections":{"sync_prefs":{"sync_interval_secs":-1}}})",
       "sections.sync_prefs.sync_interval_secs", "u64"},
      {"null", "", "struct VuradProfileConfig"},
      {R"({"schema_version":4294967296})", "schema_version", "u32"},
      {R"({"schema_version":1.0})", "schema_version", ""},
      {R"({"sections":{"app_settings":{"vault":null}}})", "sections.app_settings.vault",
       "struct VaultAppSettings"},
      {R"({"sections":{"app_settings":{"lintorve":{"tab_size":256}}}})",
       "sections.app_settings.lintorve.tab_size", "u8"},
      {R"({"sections":{"app_settings":{"murrowen":{"notify_sound":null}}}})",
       "sections.app_settings.murrowen.notify_sound", ""},
      {R"({"sync_mask":{"notes":true,"notes":true}})", "sync_mask", "duplicate field `notes`"},
      {R"([1,"a",0,null,"u",null,{},{},null,null,5])", "", "trailing characters"},
      {R"({"sections":{"general":["a","b",false,false,"c","d","e",false,"f",[],[],1]}})",
       "sections.general", "trailing characters"},
      {R"({"sections":{"workspaces":[{"name":"n"}]}})", "sections.workspaces[0]",
       "missing field `id`"},
  };
  for (const auto& [input, path, text] : cases) {
    SCOPED_TRACE(input);
    auto document = read_json<VuradProfileConfig>(input);
    // Has to stop here on an unexpected success, because the lines below read the error. It leaves
    // the whole test, so later rows are not run then.
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().path, path);
    EXPECT_NE(document.error().text.find(text), std::string::npos) << document.error().text;
  }
}

// Fills the optional parts and awkward strings, so that escaping, empty text and set optionals all
// pass through both directions.
TEST(ProfileDocument, CompactTextRoundTripsByteForByte) {
  VuradProfileConfig document = VuradProfileConfig::fresh();
  document.account_sub = "sub \"quoted\" é";
  document.etag = "\"3\"";
  document.sections.hotlist = {{"local:///home/a", "A"}, {"", ""}};
  // The odd casing must survive: the reader keeps the string as it stands and does not match it
  // against known scopes.
  document.sections.app_settings.murrowen.notify_scope = "DM";
  document.sections.superapp_snapshot = SuperAppSnapshotDto{};
  // The first emplace creates the optional list, the second adds a project to it; going straight
  // to the list would access an empty optional.
  document.sections.superapp_snapshot->projects.emplace().emplace_back().id = "p1";
  // Once set, the envelope's key is written, which the default document never shows.
  document.zk_sections_envelope = vault::ZkCloudEnvelope{.aad = "a", .nonce_hex = "00"};
  document.terms_acceptance = TermsAcceptanceRecord{"2026.05-alpha", 9, "hu", "2.32.0"};
  auto text = to_json(document);
  EXPECT_EQ(written(text), text);
  auto pretty = base::json::to_json_pretty(document);
  // Layout carries no meaning: indented text reads back to the same compact form.
  EXPECT_EQ(written(pretty), text);
}

// Checks that a workspace nested in the profile has the same text as one written alone, so it can
// move between the two without changes.
TEST(ProfileDocument, WorkspacesTravelAsTheirOwnRecordsWriteThem) {
  // A workspace as its file holds it: member and data-source keys in their records' order.
  const std::string workspace =
      R"({"id":"team","name":"Team","description":"","left_uri":"","right_uri":"",)"
      R"("show_hidden":false,"theme":"light","language":"hu","verify_after_copy":false,)"
      R"("conflict_policy":"overwrite_newer","installed_apps":[],"pinned_widgets":[],"color":"",)"
      R"("members":[{"id":"m1","label":"Anna","email":"a@example.org","role":"viewer",)"
      R"("allowed_apps":["notes"],"allowed_widgets":[],"can_export":true,"can_share":false,)"
      R"("can_manage_data_sources":false}],)"
      R"("data_sources":[{"id":"d1","name":"Sales","kind":"learning_db","uri_or_dsn":"",)"
      R"("description":"","protection":{"prevent_raw_export":false,"encrypted_at_rest":false,)"
      R"("watermark_queries":false,"ai_inference_only":false,"audit_reads":false}}],)"
      R"("marketplace_items":[],"published_to_marketplace":false,"updated_at_ms":7})";
  VuradProfileConfig document = VuradProfileConfig::fresh();
  document.sections.workspaces.push_back(read_json<WorkspaceDto>(workspace).value());
  const std::string text = to_json(document);
  // Searching for the input itself makes any added, dropped or reordered key a failure, so a new
  // workspace field that is written has to be added to the literal too.
  EXPECT_NE(text.find(workspace), std::string::npos) << text;
  EXPECT_EQ(written(text), text);
  EXPECT_EQ(document.sections.workspaces[0].members[0].role, "viewer");

  // A member the workspace reader refuses makes the whole document unreadable.
  auto refused = read_json<VuradProfileConfig>(
      R"({"sections":{"workspaces":[{"id":"w","name":"n","members":[{"id":"m"}]}]}})");
  // The member has an id but no label. The error path leads through both list indexes to that
  // member, and nothing of the surrounding document is returned.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().path, "sections.workspaces[0].members[0]");
  EXPECT_NE(refused.error().text.find("missing field `label`"), std::string::npos);
}

}  // namespace
}  // namespace varmello::profile
