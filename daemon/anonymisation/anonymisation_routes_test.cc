// The anonymisation routes through the service's route table over a temporary configuration:
// a scan and a run over a fixture folder with progress events, the stored results, rehydration,
// deletion, the media preview's refusals and a face-redacted picture saved and recorded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/broadcast.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "base/small_disk_test_support.h"
#include "base/url.h"
#include "daemon/core/app_state.h"
#include "daemon/core/route_test_support.h"
#include "testing/fake_ollama_server.h"
#include "vault/audit_chain.h"
#include "vault/contacts/people_directory.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;
namespace fs = std::filesystem;

// Each test builds its own fixture, so stored jobs, items and audit entries never carry over from
// one test to the next. The tests that start a run open the vault with init first; the capability,
// preview and plain picture-saving tests do without it.
class AnonymisationRoutesTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so api_ already exists when the variable is set. The
  // tests with a fake server set it again halfway through and expect that server to answer, so the
  // address has to be read when a request comes, not when the harness is built.
  AnonymisationRoutesTest() {
    // The model server probe goes to a closed loopback port: offline at once.
    ::setenv("QUENDRIAL_LOCAL_OLLAMA_URL", "http://127.0.0.1:9", 1);
  }
  // The environment belongs to the whole process. Clearing it here also drops the address of a
  // fake server that a test put in its place and that is gone by now.
  ~AnonymisationRoutesTest() override { ::unsetenv("QUENDRIAL_LOCAL_OLLAMA_URL"); }

  // A fatal assertion cannot stand in a function that returns a value, so a wrong status is only
  // recorded, with the body as its message, and the body is parsed all the same.
  json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }
  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // ASSERT_TRUE leaves only this helper: a failed write marks the test as failed, but the
    // calling test goes on to its next line.
    ASSERT_TRUE(base::write_file_atomic(path, text).has_value());
  }
  std::vector<std::string> audit_actions() {
    auto entries =
        vault::list_audit_chain_filtered(api_.state().vault, 500, std::nullopt, std::nullopt);
    // A listing that fails leaves this vector empty, so the trouble shows in the caller as a
    // missing action.
    std::vector<std::string> actions;
    if (entries) {
      for (const auto& entry : *entries) actions.push_back(entry.action);
    }
    return actions;
  }

  // The order of these members matters: api_ takes the path of config_, so config_ has to be built
  // first. Members are destroyed in reverse, so the harness goes while its folder still exists.
  base::testing::TempDir config_;
  base::testing::TempDir files_;
  testing::RouteHarness api_{config_.path()};
};

// Follows one run from the scan to the audit entries. The steps depend on each other: the item id
// comes from the stored list, the item is rehydrated before it is deleted, and the audit actions
// are read after both.
TEST_F(AnonymisationRoutesTest, RunStoresResultsReportsProgressAndRehydrates) {
  ASSERT_TRUE(api_.state().vault.init("correct horse"));
  const fs::path docs = files_.path() / "docs";
  write(docs / "a.txt", "Név: Kovács Anna\nanna.kovacs@pelda.hu");
  // The same e-mail address (the key of the person's id) in both files.
  write(docs / "b.md", "Contact: Kovács Anna\nanna.kovacs@pelda.hu, +36 30 123 4567");
  // Its ending makes this file one of the "other" ones: the scan counts it among 3 files, the run
  // leaves it out and handles 2, and naming it alone as the source is refused with 400.
  write(docs / "c.bin", "other");

  auto scan = ok_json(api_.post("/api/anonim/scan", {{"path", docs.string()}}));
  EXPECT_EQ(scan["total_files"], 3);
  EXPECT_EQ(scan["docs_count"], 2);
  EXPECT_EQ(scan["other_count"], 1);
  EXPECT_EQ(api_.post("/api/anonim/scan", {{"path", "/no/such"}}).status, 400u);

  // Subscribed before the run starts, so that the events sent during the run are waiting for the
  // loop below.
  auto receiver = api_.state().local_events->subscribe();
  auto processed = ok_json(api_.post("/api/anonim/process", {{"path", docs.string()},
                                                             {"redact_names", true},
                                                             {"redact_emails", true},
                                                             {"redact_phones", true},
                                                             {"write_md_files", true},
                                                             {"sync_to_contacts", true}}));
  ASSERT_EQ(processed["items"].size(), 2u);
  EXPECT_EQ(processed["job"]["processed_files"], 2);
  // Two files but one contact: the shared e-mail address makes both mentions the same person.
  EXPECT_EQ(processed["job"]["contacts_created"], 1);
  std::vector<json> progress;
  // The run has ended by now, so the loop takes what is queued and stops at the first empty answer
  // instead of waiting. Events of other types on the same channel are passed over.
  for (auto event = receiver.try_recv(); event.has_value(); event = receiver.try_recv()) {
    json parsed = json::parse(event.value());
    if (parsed["type"] == "anonim_progress") progress.push_back(parsed);
  }
  // Two files give three events, one more than there are files, and the last one reports 2 of 2.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress.back()["files_done"], 2);
  EXPECT_EQ(progress.back()["total_files"], 2);
  EXPECT_EQ(api_.post("/api/anonim/process", {{"path", (docs / "c.bin").string()}}).status, 400u);

  // An unknown query parameter does not make the request fail. The single job also shows that the
  // refused run over c.bin stored none.
  auto jobs = ok_json(api_.get("/api/anonim/jobs?anything=1"));
  ASSERT_EQ(jobs.size(), 1u);
  auto items = ok_json(api_.get("/api/anonim/items?media_kind=document&limit=10"));
  ASSERT_EQ(items.size(), 2u);
  auto links = ok_json(api_.get("/api/anonim/entity-links"));
  ASSERT_EQ(links.size(), 2u);
  // The person has one link for each file, and both links carry the same token, so a reader of the
  // two redacted texts can still tell that they speak of one person.
  EXPECT_EQ(links[0]["anon_token"], links[1]["anon_token"]);
  const std::string id = items[0]["id"];
  EXPECT_EQ(ok_json(api_.get("/api/anonim/items/" + id))["id"], id);
  EXPECT_EQ(error_of(api_.get("/api/anonim/items/aitm_nope")), "Palquinder elem nem található.");

  auto back = ok_json(api_.call(http::Method::post, "/api/anonim/items/" + id + "/rehydrate"));
  EXPECT_NE(back["markdown_rehydrated"].get<std::string>().find("Kovács Anna"), std::string::npos);
  // An id that is not stored is a 404 here, while the delete below answers 200 for it and says so
  // in its "ok" field.
  EXPECT_EQ(api_.call(http::Method::post, "/api/anonim/items/nope/rehydrate").status, 404u);

  // The second delete finds nothing to remove. That is no error, only "ok" turned from true to
  // false, so a client may repeat the call.
  EXPECT_TRUE(ok_json(api_.call(http::Method::delete_, "/api/anonim/items/" + id))["ok"]);
  EXPECT_FALSE(ok_json(api_.call(http::Method::delete_, "/api/anonim/items/" + id))["ok"]);
  const auto actions = audit_actions();
  // Looks for each action by name and leaves the order and the number of entries open, so further
  // audit entries do not break the test.
  for (const char* action :
       {"palquinder_batch_processed", "palquinder_item_rehydrated", "palquinder_item_deleted"}) {
    EXPECT_NE(std::find(actions.begin(), actions.end(), action), actions.end()) << action;
  }
  auto capabilities = ok_json(api_.get("/api/anonim/capabilities"));
  // The closed port from the fixture makes this false on any machine. Whether ffmpeg is installed
  // differs between machines, so the next check looks at the type of the value alone.
  EXPECT_FALSE(capabilities["ollama_online"]);
  EXPECT_TRUE(capabilities["has_ffmpeg"].is_boolean());
}

// A run that asks before it makes contacts makes none: it lists the people the directory lacks,
// and the confirmation makes only those the user kept and links the run's items to them. With
// no text model running, the run says that names were searched only after labels and titles.
TEST_F(AnonymisationRoutesTest, ARunProposesNewContactsAndMakesOnlyTheConfirmedOnes) {
  ASSERT_TRUE(api_.state().vault.init("correct horse"));
  const fs::path docs = files_.path() / "docs";
  // Anna's name follows a label, Peter's stands in running text. That is why the test checks
  // Anna's proposed name but looks for Peter by his address alone.
  write(docs / "offer.txt",
        "Név: Kovács Anna\nanna.kovacs@pelda.hu\n\nPeter Schmidt küldte az ajánlatot, "
        "peter.schmidt@example.com címről.");
  auto processed = ok_json(api_.post("/api/anonim/process", {{"path", docs.string()},
                                                             {"redact_names", true},
                                                             {"redact_emails", true},
                                                             {"sync_to_contacts", true},
                                                             {"confirm_new_contacts", true}}));
  ASSERT_EQ(processed["items"].size(), 1u);
  EXPECT_EQ(processed["job"]["contacts_created"], 0);
  EXPECT_EQ(processed["job"]["warnings"],
            json({"Személynevek: a futás csak címkék és titulusok után kereste a neveket (nem fut "
                  "lokális szövegmodell), a folyó szövegben álló nevek olvashatók maradhatnak."}));
  // Reads the directory itself, since a count of 0 in the job would not prove that no contact was
  // written.
  EXPECT_TRUE(vault::list_people_directory(api_.state().vault).value().empty());
  const json proposed = processed["contacts_to_confirm"];
  // Both start as null and are picked out by address, so the order of the proposals does not
  // matter. If one is not proposed it stays null, and the is_object check below fails with the
  // whole list printed.
  json anna, peter;
  for (const json& entity : proposed) {
    if (entity["email"] == "anna.kovacs@pelda.hu") anna = entity;
    if (entity["email"] == "peter.schmidt@example.com") peter = entity;
  }
  ASSERT_TRUE(anna.is_object()) << proposed.dump();
  ASSERT_TRUE(peter.is_object()) << proposed.dump();
  EXPECT_EQ(anna["name"], "Kovács Anna");
  // Until confirmed, the item names no contact.
  const std::string item_id = processed["items"][0]["id"];
  for (const json& mapping : processed["items"][0]["entity_mappings"]) {
    EXPECT_EQ(mapping["contact_id"], "") << mapping.dump();
  }

  // The user keeps Anna only.
  const std::string job_id = processed["job"]["id"];
  // The entity goes back as the run proposed it, and the job id says which run's items are to be
  // linked. Peter is simply left out of the list, which is how a user turns a proposal down.
  auto confirmed = ok_json(api_.post("/api/anonim/contacts/confirm",
                                     {{"job_id", job_id}, {"entities", json::array({anna})}}));
  EXPECT_EQ(confirmed, json({{"created", 1}, {"items_linked", 1}}));
  auto people = vault::list_people_directory(api_.state().vault).value();
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].name, "Kovács Anna");
  // Fetches the item again, because the answer of the run was made before the link existed; the
  // stored item must carry it now.
  auto item = ok_json(api_.get("/api/anonim/items/" + item_id));
  EXPECT_EQ(item["linked_contact_ids"], json({people[0].id}));
  // Confirming again finds her: nothing is made twice.
  EXPECT_EQ(ok_json(api_.post("/api/anonim/contacts/confirm",
                              {{"job_id", job_id}, {"entities", json::array({anna})}})),
            json({{"created", 0}, {"items_linked", 0}}));
  // A body without "entities" is refused as incomplete, not taken as a confirmation of nobody.
  EXPECT_EQ(api_.post("/api/anonim/contacts/confirm", {{"job_id", job_id}}).status, 422u);
}

// The service's own folders are treated differently at the two ends of a run. As a source they end
// the request with 400. As an output folder they do not stop the run: the Markdown goes to another
// place and the named folder is never made.
TEST_F(AnonymisationRoutesTest, TheServiceOwnFoldersAreNeitherReadNorWrittenByARun) {
  ASSERT_TRUE(api_.state().vault.init("correct horse"));
  const fs::path vault_dir = api_.state().vault_dir;
  write(vault_dir / "notes.txt", "Titkos kulcs: abc");
  const fs::path docs = files_.path() / "docs";
  write(docs / "a.txt", "Név: Kovács Anna");
  fs::create_symlink(vault_dir / "notes.txt", files_.path() / "link.txt");

  // The folder itself, a file in it, and a link that leads there are refused before any work.
  for (const fs::path& location :
       {vault_dir, vault_dir / "notes.txt", files_.path() / "link.txt"}) {
    // Scan and run share the rule, so the three locations are sent to both routes, six requests in
    // all. The link lies in an allowed folder and is refused for where it leads.
    for (const char* route : {"/api/anonim/scan", "/api/anonim/process"}) {
      auto refused = api_.post(route, {{"path", location.string()}});
      EXPECT_EQ(refused.status, 400u) << route << " " << location;
      EXPECT_TRUE(error_of(refused).starts_with("A szolgáltatás saját mappái"))
          << error_of(refused);
    }
  }
  // Named beside an allowed location, the refused one still refuses the whole request.
  EXPECT_EQ(api_.post("/api/anonim/process",
                      {{"path", docs.string()}, {"paths", json::array({vault_dir.string()})}})
                .status,
            400u);
  // Four of the refused requests asked for a run, and none of them left a job behind.
  EXPECT_EQ(ok_json(api_.get("/api/anonim/jobs")).size(), 0u);

  // An output folder among the service's own ones: the Markdown goes beside the source.
  const fs::path walled_out = api_.state().workspaces_dir / "out";
  auto processed = ok_json(api_.post(
      "/api/anonim/process",
      {{"path", docs.string()}, {"write_md_files", true}, {"output_dir", walled_out.string()}}));
  ASSERT_EQ(processed["items"].size(), 1u);
  // The place used instead is the folder "anonim_md" beside the source, where a.txt becomes
  // a.anon.md.
  EXPECT_EQ(processed["items"][0]["output_md_path"], (docs / "anonim_md" / "a.anon.md").string());
  EXPECT_TRUE(fs::exists(docs / "anonim_md" / "a.anon.md"));
  EXPECT_FALSE(fs::exists(walled_out));
  EXPECT_EQ(processed["job"]["warnings"].size(), 1u);
}

TEST_F(AnonymisationRoutesTest, ARunAllowedLocalModelsAsksTheServerOfTheModelList) {
  ASSERT_TRUE(api_.state().vault.init("correct horse"));
  anonymise::testing::FakeOllama server;
  // The canned reply names Szabó Katalin, who stands in the text below with no label or title
  // before her. A search after labels would miss her, so her absence from the result shows that
  // the model's answer was used.
  server.answer(200,
                anonymise::testing::FakeOllama::generate_answer(R"([{"name":"Szabó Katalin"}])"));
  ::setenv("QUENDRIAL_LOCAL_OLLAMA_URL", server.url().c_str(), 1);
  const fs::path docs = files_.path() / "docs";
  write(docs / "c.txt", "A szerződést Szabó Katalin írta alá.");

  auto capabilities = ok_json(api_.get("/api/anonim/capabilities"));
  EXPECT_TRUE(capabilities["ollama_online"]);
  // The test never sets a model list, so this name comes from the list the fake server gives by
  // default.
  EXPECT_EQ(capabilities["vision_models"], json::array({"llava:7b"}));

  auto processed = ok_json(api_.post("/api/anonim/process", {{"path", docs.string()},
                                                             {"use_local_llm", true},
                                                             {"sync_to_contacts", true},
                                                             {"redact_names", true}}));
  ASSERT_EQ(processed["items"].size(), 1u);
  const json& item = processed["items"][0];
  // The model's name holds a colon itself, so the first colon ends the step's name and the plus
  // sign ends the model's.
  EXPECT_EQ(item["engine_used"], "ollama_ner:qwen2.5:3b+rust_pii");
  EXPECT_EQ(item["markdown_anonymized"].get<std::string>().find("Szabó Katalin"),
            std::string::npos);
  EXPECT_EQ(processed["job"]["local_model"], "qwen2.5:3b");
  // With a model running, the warning that names were searched only after labels and titles must
  // not appear.
  EXPECT_EQ(processed["job"]["warnings"], json::array());
  // One document makes one recorded request. The capability view has asked this server for its
  // models as well, so listing calls are not counted here.
  EXPECT_EQ(server.requests().size(), 1u);
}

// The agents' model list keeps a server's first 32 names; the capability view and the run take
// them all, so a vision model listed late is still found.
TEST_F(AnonymisationRoutesTest, CapabilitiesSeeEveryModelTheServerLists) {
  // No vault is opened in this test: the capability view answers without one.
  anonymise::testing::FakeOllama server;
  json models = json::array();
  // 39 text models come first and the vision model is the 40th, well behind the 32 names that the
  // shorter list keeps.
  for (int i = 0; i < 39; ++i) models.push_back({{"name", "text-" + std::to_string(i) + ":1b"}});
  models.push_back({{"name", "llava:13b"}});
  server.list(json{{"models", models}}.dump());
  ::setenv("QUENDRIAL_LOCAL_OLLAMA_URL", server.url().c_str(), 1);

  auto capabilities = ok_json(api_.get("/api/anonim/capabilities"));
  EXPECT_TRUE(capabilities["ollama_online"]);
  // The count is 40 and not 39, because text_models takes in the vision model too; vision_models
  // is the narrower list.
  EXPECT_EQ(capabilities["text_models"].size(), 40u);
  EXPECT_EQ(capabilities["vision_models"], json::array({"llava:13b"}));
  // Other warnings may depend on the machine, so the loop rules out just the one that would mean
  // the late vision model was missed.
  for (const json& warning : capabilities["warnings"]) {
    EXPECT_NE(warning["code"], "vision_ocr_unavailable") << warning.dump();
  }
}

// The refusals follow the order of the handler's checks: existence, then type, then size. So
// missing.tiff answers 404, although its type alone would give 415.
TEST_F(AnonymisationRoutesTest, PreviewRefusesUnlistedTypesAndLargeFiles) {
  // The upper-case ending checks that the type is looked up without regard to case. The content is
  // plain text, yet it is served as image/png, because the type comes from the name.
  write(files_.path() / "a.PNG", "png bytes");
  write(files_.path() / "a.tiff", "tiff");
  {
    // The inner block closes the stream, so the full size is on the disk before the preview asks
    // for it.
    std::ofstream big(files_.path() / "big.mp4", std::ios::binary);
    big.seekp(67'108'864);
    big.put('x');  // one byte over 64 MiB, sparse
  }
  const auto preview = [&](const fs::path& path) {
    // The path is encoded because a space, "&" or "+" in it would otherwise change the query.
    return api_.get("/api/anonim/media-preview?path=" + base::form_urlencode(path.string()));
  };
  auto served = preview(files_.path() / "a.PNG");
  ASSERT_EQ(served.status, 200u);
  EXPECT_EQ(served.body, "png bytes");
  EXPECT_EQ(http::find_header(served.headers, "content-type"), "image/png");
  EXPECT_EQ(http::find_header(served.headers, "cache-control"), "no-store");
  EXPECT_EQ(preview(files_.path() / "a.tiff").status, 415u);
  EXPECT_EQ(error_of(preview(files_.path() / "a.tiff")), "Nem támogatott előnézeti fájltípus.");
  EXPECT_EQ(preview(files_.path() / "big.mp4").status, 413u);
  EXPECT_EQ(preview(files_.path() / "missing.tiff").status, 404u);
  // A folder exists but is no regular file, so it gets the same answer as a missing one.
  EXPECT_EQ(preview(files_.path()).status, 404u);
}

TEST_F(AnonymisationRoutesTest, RedactedPictureIsSavedAndRecorded) {
  ASSERT_TRUE(api_.state().vault.init("correct horse"));
  const fs::path photos = files_.path() / "photos";
  // The run over this note is there to create a stored item whose id the save can name. The
  // holiday.jpg named below is never created: the save takes the name and the folder from
  // source_path and does not open it.
  write(photos / "holiday.txt", "Holiday note");
  auto run = ok_json(api_.post("/api/anonim/process", {{"path", photos.string()}}));
  const std::string id = run["items"][0]["id"];
  // The PNG signature with a few filler bytes is enough, as the saved file is compared byte for
  // byte with what was sent.
  const std::string png = "\x89PNG\r\n\x1a\nfake";
  auto saved =
      ok_json(api_.post("/api/anonim/image/save-redacted",
                        {{"item_id", id},
                         {"source_path", (photos / "holiday.jpg").string()},
                         {"image_base64_png", "data:image/png;base64," + base::base64_encode(png)},
                         {"face_count", 2},
                         {"faces_redacted_count", 2},
                         {"face_mode", "pixelate"}}));
  // "holiday.jpg" gives the stem "holiday", and with no output folder named the copy goes to
  // "anonim_md" beside the source.
  const fs::path expected = photos / "anonim_md" / "holiday.anon.png";
  EXPECT_EQ(saved["redacted_image_path"], expected.string());
  EXPECT_EQ(base::read_file(expected).value(), png);
  EXPECT_EQ(saved["item"]["face_mode"], "pixelate");
  EXPECT_EQ(saved["item"]["faces_redacted_count"], 2);
  // A bare file name would lead to the service's own fallback folder, but the picture is decoded
  // before a folder is chosen, so this request makes none.
  auto bad = api_.post("/api/anonim/image/save-redacted", {{"source_path", "x.jpg"},
                                                           {"image_base64_png", "!!"},
                                                           {"face_count", 0},
                                                           {"faces_redacted_count", 0},
                                                           {"face_mode", "blur"}});
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(error_of(bad), "Érvénytelen PNG base64 képadat.");
  // No picture at all leaves the copy saved before as it was.
  for (const char* empty : {"", "data:image/png;base64,", "  "}) {
    // The three cases are an empty text, a data URL with nothing after its comma, and blanks that
    // are trimmed away. Each is refused before the write, which would otherwise replace
    // holiday.anon.png with an empty file.
    auto blank = api_.post("/api/anonim/image/save-redacted",
                           {{"source_path", (photos / "holiday.jpg").string()},
                            {"image_base64_png", empty},
                            {"face_count", 0},
                            {"faces_redacted_count", 0},
                            {"face_mode", "blur"}});
    EXPECT_EQ(blank.status, 400u) << '"' << empty << '"';
    EXPECT_EQ(base::read_file(expected).value(), png);
  }
  // Sends the Base64 without the "data:" prefix, which is accepted too, and names no item, so the
  // picture is saved and "item" stays null.
  auto none = ok_json(api_.post("/api/anonim/image/save-redacted",
                                {{"source_path", (photos / "other.png").string()},
                                 {"image_base64_png", base::base64_encode(png)},
                                 {"face_count", 1},
                                 {"faces_redacted_count", 1},
                                 {"face_mode", "blur"}}));
  EXPECT_TRUE(none["item"].is_null());
  const auto actions = audit_actions();
  // Two saves went through and four were refused; the refused ones leave no audit entry.
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "palquinder_face_redacted"), 2);
}

// A picture that does not fit on the disk is answered with the system's reason, the full disk
// named as everywhere else (507), and the picture saved there before stays as it was.
TEST_F(AnonymisationRoutesTest, ARedactedPictureOnAFullDiskSaysWhyAndKeepsTheEarlierOne) {
  auto disk = base::testing::SmallDisk::mount(files_.path() / "disk", 256 * 1024);
  if (!disk) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the mount permission)";
  const fs::path out = disk->folder() / "out";
  // The source and output folder are the same in each call, so the second save aims at the file
  // the first one wrote.
  const auto save = [&](const std::string& png) {
    return api_.post("/api/anonim/image/save-redacted",
                     {{"source_path", (files_.path() / "photo.png").string()},
                      {"output_dir", out.string()},
                      {"image_base64_png", base::base64_encode(png)},
                      {"face_count", 1},
                      {"faces_redacted_count", 1},
                      {"face_mode", "blur"}});
  };
  const std::string first = "\x89PNG\r\n\x1a\nfirst";
  // Has to come before fill(), while there is still room: it makes the folder and the earlier
  // picture that the last check reads.
  ASSERT_EQ(save(first).status, 200u);
  disk->fill();
  auto full = save("\x89PNG\r\n\x1a\n" + std::string(64 * 1024, 'p'));
  // The handler names 500 as its status for a failed write. The 507 depends on the disk's own
  // reason travelling along as the cause of the error.
  EXPECT_EQ(full.status, 507u) << full.body;
  EXPECT_NE(error_of(full).find("Kép mentési hiba: "), std::string::npos) << full.body;
  EXPECT_NE(error_of(full).find("No space left on device (os error 28)"), std::string::npos)
      << full.body;
  // If the file were gone, value_or gives an empty text and the comparison fails in the ordinary
  // way.
  EXPECT_EQ(base::read_file(out / "photo.anon.png").value_or(""), first);
}

TEST_F(AnonymisationRoutesTest, PreviewAndSavedPicturesKeepOutOfTheServiceFolders) {
  const fs::path own = api_.state().vault_dir;
  write(own / "avatar.png", "own picture");
  fs::create_symlink(own / "avatar.png", files_.path() / "linked.png");
  write(files_.path() / "mine.png", "my picture");
  const auto preview = [&](const fs::path& path) {
    return api_.get("/api/anonim/media-preview?path=" + base::form_urlencode(path.string()));
  };
  // One path lies in the service's folder and the other is a link outside it. Both are judged by
  // where they lead and answer 403, where the scan and the run answer 400.
  for (const fs::path& location : {own / "avatar.png", files_.path() / "linked.png"}) {
    auto refused = preview(location);
    EXPECT_EQ(refused.status, 403u) << location;
    EXPECT_TRUE(error_of(refused).starts_with("A szolgáltatás saját mappái")) << location;
  }
  EXPECT_EQ(preview(files_.path() / "mine.png").status, 200u);

  const std::string png = base::base64_encode(std::string("\x89PNG\r\n\x1a\nfake"));
  // Takes the body by value, so the shared fields are added to a copy and the entries of the list
  // below stay as written.
  const auto save = [&](json body) {
    body["image_base64_png"] = png;
    body["face_count"] = 1;
    body["faces_redacted_count"] = 1;
    body["face_mode"] = "blur";
    return api_.post("/api/anonim/image/save-redacted", body);
  };
  // From here on, saving mine.png without an output folder would write into the vault folder,
  // which is what the third case tries.
  fs::create_symlink(own, files_.path() / "anonim_md");
  const fs::path walled_out = api_.state().workspaces_dir / "pictures";
  const std::vector<json> walled = {
      {{"source_path", (files_.path() / "mine.png").string()}, {"output_dir", walled_out.string()}},
      {{"source_path", (own / "avatar.png").string()}},
      // The "anonim_md" beside the source is a link into the service's data folder.
      {{"source_path", (files_.path() / "mine.png").string()}},
  };
  for (const json& body : walled) {
    auto refused = save(body);
    EXPECT_EQ(refused.status, 403u) << body.dump();
    // The preview's refusal begins with "mappái", the start of "mappáiba", so only the longer text
    // tells the two messages apart.
    EXPECT_TRUE(error_of(refused).starts_with("A szolgáltatás saját mappáiba")) << body.dump();
  }
  // The refusal comes before any folder is made. The last of these three paths is where the
  // picture would have landed through the link.
  EXPECT_FALSE(fs::exists(walled_out));
  EXPECT_FALSE(fs::exists(own / "anonim_md"));
  EXPECT_FALSE(fs::exists(own / "mine.anon.png"));
  const fs::path out = files_.path() / "out";
  // The same source is accepted once an allowed folder is named, because the linked "anonim_md" is
  // then not considered.
  auto saved = ok_json(
      save({{"source_path", (files_.path() / "mine.png").string()}, {"output_dir", out.string()}}));
  EXPECT_EQ(saved["redacted_image_path"], (out / "mine.anon.png").string());
}

// An output folder written through a name that does not exist yet ("monitor_rules.json/../..")
// leads outside the service's folders, and only the folder it leads to is made: making it as
// written would first make a folder at the name of a settings file not yet saved, which could
// then never be saved. The run goes through the monitor rules' name, the picture through the
// telemetry preferences'.
TEST_F(AnonymisationRoutesTest, AnOutputFolderThroughAMissingNameMakesOnlyWhereItLeads) {
  ASSERT_TRUE(api_.state().vault.init("correct horse"));
  // The settings files lie directly in this folder, beside the workspaces folder.
  const fs::path config = api_.state().workspaces_dir.parent_path();
  const fs::path docs = files_.path() / "docs";
  write(docs / "a.txt", "Név: Kovács Anna");
  // With the configuration in /tmp/a and the files in /tmp/b, the result is
  // /tmp/a/monitor_rules.json/../../b/md_out, which folds to /tmp/b/md_out. Each ".." is kept in
  // the text on purpose.
  const auto through = [&](std::string_view settings, std::string_view leaf) {
    return config / settings / ".." / ".." /
           files_.path().lexically_relative(config.parent_path()) / leaf;
  };
  // The test means something only while both names are free, so it stops here if either exists.
  for (const char* settings : {"monitor_rules.json", "telemetry_prefs.json"}) {
    ASSERT_FALSE(fs::exists(config / settings));
  }

  auto processed = ok_json(api_.post(
      "/api/anonim/process", {{"path", docs.string()},
                              {"write_md_files", true},
                              {"output_dir", through("monitor_rules.json", "md_out").string()}}));
  ASSERT_EQ(processed["items"].size(), 1u);
  EXPECT_TRUE(fs::exists(files_.path() / "md_out" / "a.anon.md"));
  const std::string png("\x89PNG\r\n\x1a\nfake");
  auto saved = api_.post("/api/anonim/image/save-redacted",
                         {{"source_path", (docs / "photo.png").string()},
                          {"output_dir", through("telemetry_prefs.json", "png_out").string()},
                          {"image_base64_png", base::base64_encode(png)},
                          {"face_count", 1},
                          {"faces_redacted_count", 1},
                          {"face_mode", "blur"}});
  EXPECT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(base::read_file(files_.path() / "png_out" / "photo.anon.png").value_or(""), png);

  // Asks for a folder rather than for existence: a regular file at that name would do no harm.
  for (const char* settings : {"monitor_rules.json", "telemetry_prefs.json"}) {
    EXPECT_FALSE(fs::is_directory(config / settings)) << settings;
  }
  // Saving both settings for real is the final proof, since a folder at either name would make its
  // write fail.
  for (const char* route : {"/api/monitor/rules", "/api/telemetry/prefs"}) {
    auto put = api_.call(http::Method::put, route, "{}");
    EXPECT_EQ(put.status, 200u) << route << ": " << put.body;
  }
}

}  // namespace
}  // namespace varmello::daemon
