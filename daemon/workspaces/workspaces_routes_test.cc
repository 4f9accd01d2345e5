// The workspace routes over a real workspaces directory in a temporary configuration, through
// the service's route table and router.

#include <gtest/gtest.h>

#include <fstream>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/workspaces/marketplace_export.h"
#include "daemon/workspaces/workspace_store.h"

namespace varmello::daemon {
namespace {

using testing::error_of;
using testing::json_of;

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// configuration and no workspaces.
class WorkspacesRoutesTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() { return harness_.state().workspaces_dir; }
  // Puts raw text into the directory without going through the routes, which is how the tests
  // plant damaged or foreign files. The directory may not exist before the first request, so it is
  // created here.
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(dir());
    ASSERT_TRUE(base::write_file(dir() / name, text));
  }
  // Keeps the order and the repeats of the answer, so comparing the result also checks how the
  // list is sorted.
  std::vector<std::string> listed_ids() {
    auto response = harness_.get("/api/workspaces");
    EXPECT_EQ(response.status, 200u) << response.body;
    std::vector<std::string> ids;
    for (const auto& workspace : json_of(response)) ids.push_back(workspace["id"]);
    return ids;
  }

  // Must stay above harness_: members are built in order of declaration, and the harness takes
  // this path when it is built. The folder also outlives the harness on the way down.
  varmello::base::testing::TempDir config_;
  testing::RouteHarness harness_{config_.path()};
};

TEST_F(WorkspacesRoutesTest, AnEmptyDirectoryIsSeededWithTheDefaultWorkspace) {
  auto response = harness_.get("/api/workspaces");
  ASSERT_EQ(response.status, 200u) << response.body;
  auto listed = json_of(response);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "default");
  EXPECT_EQ(listed[0]["name"], "Alapértelmezett munkaterület");
  EXPECT_EQ(listed[0]["installed_apps"], nlohmann::json({"viewer-editor", "archive-manager"}));
  EXPECT_EQ(listed[0]["pinned_widgets"], nlohmann::json({"storage-meter"}));
  EXPECT_GT(listed[0]["updated_at_ms"].get<std::uint64_t>(), 0u);
  auto file = base::read_file(dir() / "default.json");
  ASSERT_TRUE(file);
  // The file is indented by two spaces and has no final newline.
  EXPECT_TRUE(file->starts_with("{\n  \"id\": \"default\",\n  \"name\":"));
  EXPECT_FALSE(file->ends_with("\n"));
}

TEST_F(WorkspacesRoutesTest, BrokenFilesAreSkippedLeftAndToldForeignFilesAreIgnored) {
  // Only this file both ends in ".json" and fails to parse. The other three hold valid records but
  // have other endings, and since the ending is compared by case, "upper.JSON" is passed over
  // without being reported.
  write("broken.json", "{not json");
  write("upper.JSON", R"({"id":"upper","name":"U"})");
  write("left.json.tmp", R"({"id":"tmp","name":"T"})");
  write("notes.txt", R"({"id":"txt","name":"T"})");
  // The damaged file stays as it is, and every list says it was left out.
  for (int list = 0; list < 2; ++list) {
    auto response = harness_.get("/api/workspaces");
    ASSERT_EQ(response.status, 200u) << response.body;
    // The one entry is the seeded default, since none of the planted files yields a workspace.
    EXPECT_EQ(json_of(response).size(), 1u);
    auto told = response.header("x-damaged-files-skipped");
    ASSERT_TRUE(told);
    EXPECT_EQ(*told, "broken.json");
    EXPECT_FALSE(response.header("x-damaged-files-set-aside"));
  }
  EXPECT_EQ(base::read_file(dir() / "broken.json").value(), "{not json");
  EXPECT_TRUE(std::filesystem::exists(dir() / "upper.JSON"));
  EXPECT_TRUE(std::filesystem::exists(dir() / "notes.txt"));
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"default"});

  // Ids come from the contents, not from the file names, so two files saying "same" are both
  // listed. The list is sorted by id in byte order, which puts "Mixed" before "default", and an id
  // read from a file keeps its capitals.
  write("a.json", R"({"id":"same","name":"A"})");
  write("b.json", R"({"id":"same","name":"B"})");
  write("c.json", R"({"id":"Mixed","name":"C"})");
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"Mixed", "default", "same", "same"}));
}

TEST_F(WorkspacesRoutesTest, AFileThatIsNotAnObjectIsSkippedNotListed) {
  // The record reader would take the fields in order from an array: id "not", name "an".
  write("arr.json", R"(["not","an","object"])");
  // Valid JSON, but a bare string. The "default" listed below comes from seeding, not from this
  // text.
  write("text.json", R"("default")");
  auto response = harness_.get("/api/workspaces");
  ASSERT_EQ(response.status, 200u) << response.body;
  std::vector<std::string> ids;
  for (const auto& workspace : json_of(response)) ids.push_back(workspace["id"]);
  EXPECT_EQ(ids, std::vector<std::string>{"default"});
  auto told = response.header("x-damaged-files-skipped");
  ASSERT_TRUE(told);
  // Both names share one header. Searching for each leaves their order and separator open.
  EXPECT_NE(told->find("arr.json"), std::string::npos) << *told;
  EXPECT_NE(told->find("text.json"), std::string::npos) << *told;
  EXPECT_EQ(base::read_file(dir() / "arr.json").value(), R"(["not","an","object"])");
  EXPECT_EQ(base::read_file(dir() / "text.json").value(), R"("default")");
}

TEST_F(WorkspacesRoutesTest, SaveRoundTripsOnDiskUnderTheNormalisedId) {
  nlohmann::json body = {
      {"name", "  Projekt  "},
      {"id", "ignored"},
      {"updated_at_ms", 7},
      {"theme", "dark"},
      {"members", {{{"id", "m-1"}, {"label", "Anna"}, {"role", "admin"}}}},
      {"data_sources", {{{"id", "ds-1"}, {"name", "KB"}, {"uri_or_dsn", "vault://kb"}}}},
  };
  // The path decodes to " Team-A_1 ", which is trimmed and lower-cased to "team-a_1". That form is
  // used for the record and for the file name, and the "ignored" id of the body has no effect.
  auto saved = harness_.put("/api/workspaces/%20Team-A_1%20", body);
  ASSERT_EQ(saved.status, 200u) << saved.body;
  auto record = json_of(saved);
  EXPECT_EQ(record["id"], "team-a_1");
  EXPECT_EQ(record["name"], "Projekt");
  EXPECT_NE(record["updated_at_ms"], 7);

  auto file = base::read_file(dir() / "team-a_1.json");
  ASSERT_TRUE(file);
  auto stored = base::json::from_json<WorkspaceDto>(*file);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(base::json::to_json(*stored), saved.body);
  // The file is the indented form of the same record that the answer carries in compact form.
  EXPECT_EQ(*file, base::json::to_json_pretty(*stored));

  // A directory that yields a workspace is not seeded.
  EXPECT_EQ(harness_.get("/api/workspaces").body, "[" + saved.body + "]");

  auto blank = harness_.put("/api/workspaces/blank", {{"name", "   "}});
  EXPECT_EQ(json_of(blank)["name"], "blank");
  // A save replaces the whole record and merges nothing: this body has no members, so the one
  // saved before is gone.
  auto replaced = harness_.put("/api/workspaces/team-a_1", {{"name", "Új"}});
  EXPECT_EQ(json_of(replaced)["members"], nlohmann::json::array());
}

TEST_F(WorkspacesRoutesTest, InvalidIdsAndBodiesAreRefused) {
  // The longest id accepted has 48 characters; the 49 below are one too many.
  std::string id48(48, 'a');
  EXPECT_EQ(harness_.put("/api/workspaces/" + id48, {{"name", "x"}}).status, 200u);
  // Besides the long one, the refused ids are blanks that trim to nothing, one with a dot, and one
  // with letters outside ASCII.
  for (std::string bad : {std::string(49, 'a'), std::string("%20%20"), std::string("a.b"),
                          std::string("%C3%A1rv%C3%ADz")}) {
    SCOPED_TRACE(bad);
    // The save needs a valid body here: the body is read first, so a bad one would give 422
    // instead of the 400 expected.
    for (auto response : {harness_.put("/api/workspaces/" + bad, {{"name", "x"}}),
                          harness_.del("/api/workspaces/" + bad),
                          harness_.post("/api/workspaces/" + bad + "/export-marketplace", {})}) {
      EXPECT_EQ(response.status, 400u);
      EXPECT_EQ(response.body, R"({"ok":false,"error":"Invalid workspace id"})");
    }
  }
  // The id is valid but the body lacks the required name, so the refusal is 422 and no file may be
  // left behind.
  auto no_name = harness_.put("/api/workspaces/w", nlohmann::json::object());
  EXPECT_EQ(no_name.status, 422u);
  EXPECT_FALSE(std::filesystem::exists(dir() / "w.json"));
}

TEST_F(WorkspacesRoutesTest, TheLastWorkspaceStays) {
  // Nothing was listed before, so the delete itself seeds the directory and then refuses to remove
  // its only workspace.
  auto only = harness_.del("/api/workspaces/default");
  EXPECT_EQ(only.status, 400u);
  EXPECT_EQ(error_of(only), "At least one workspace must remain");
  EXPECT_TRUE(std::filesystem::exists(dir() / "default.json"));

  ASSERT_EQ(harness_.put("/api/workspaces/other", {{"name", "O"}}).status, 200u);
  // Deleting an id that does not exist counts as done. With two workspaces present, the rule about
  // the last one does not come into play.
  auto missing = harness_.del("/api/workspaces/nothing-here");
  EXPECT_EQ(missing.status, 200u);
  EXPECT_EQ(missing.body, R"({"ok":true})");
  EXPECT_EQ(harness_.del("/api/workspaces/DEFAULT").status, 200u);
  EXPECT_FALSE(std::filesystem::exists(dir() / "default.json"));
  // Listing again must not bring the default back: seeding happens only when the directory yields
  // no workspace.
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"other"});
  EXPECT_FALSE(std::filesystem::exists(dir() / "default.json"));
}

TEST_F(WorkspacesRoutesTest, TheMarketplaceEntryPublishesAReducedView) {
  auto seeded = harness_.post("/api/workspaces/default/export-marketplace", {});
  ASSERT_EQ(seeded.status, 200u) << seeded.body;
  // The order of keys is checked on the raw text, because nlohmann::json sorts the keys of an
  // object when it parses.
  EXPECT_TRUE(seeded.body.starts_with(R"({"data_protection":)")) << seeded.body;
  auto entry = json_of(seeded);
  EXPECT_EQ(entry["id"], "ws-default");
  EXPECT_EQ(entry["workspace_bundle"]["default_roles"], nlohmann::json::array());
  EXPECT_EQ(entry["repository"],
            std::string(kMarketplaceRegistryRepository) + "/tree/main/workspaces/default");

  // The email and the address of the data source are values that must not show up in the export.
  // Four protection flags are stored as false to show which of them the export raises.
  nlohmann::json body = {
      {"name", "Team"},
      {"members",
       {{{"id", "1"}, {"label", "A"}, {"role", "viewer"}, {"email", "a@x"}},
        {{"id", "2"}, {"label", "B"}, {"role", "viewer"}}}},
      {"data_sources",
       {{{"id", "d"},
         {"name", "DB"},
         {"uri_or_dsn", "postgres://secret@db"},
         {"protection",
          {{"prevent_raw_export", false},
           {"encrypted_at_rest", false},
           {"audit_reads", false},
           {"watermark_queries", false},
           {"ai_inference_only", true}}}}}},
  };
  ASSERT_EQ(harness_.put("/api/workspaces/team", body).status, 200u);
  // Kept to prove that the raised flags exist only in the entry and are not written back to the
  // workspace.
  auto before = base::read_file(dir() / "team.json");
  auto exported = harness_.post("/api/workspaces/TEAM/export-marketplace", {});
  ASSERT_EQ(exported.status, 200u) << exported.body;
  // Searches the whole answer, so a leak through any field would be caught.
  EXPECT_EQ(exported.body.find("secret"), std::string::npos);
  EXPECT_EQ(exported.body.find("a@x"), std::string::npos);
  auto bundle = json_of(exported)["workspace_bundle"];
  // There is one role for each member, with repeats kept.
  EXPECT_EQ(bundle["default_roles"], nlohmann::json({"viewer", "viewer"}));
  // Three stored false flags come out as true: audit_reads, encrypted_at_rest and
  // prevent_raw_export. The other two keep their stored values, so watermark_queries stays false.
  EXPECT_EQ(bundle["data_sources"][0]["protection"].dump(),
            R"({"ai_inference_only":true,"audit_reads":true,"encrypted_at_rest":true,)"
            R"("prevent_raw_export":true,"watermark_queries":false})");
  EXPECT_EQ(*base::read_file(dir() / "team.json"), *before);

  // A well-formed id without a workspace gives 404, unlike a malformed one, which gives 400.
  auto missing = harness_.post("/api/workspaces/nope/export-marketplace", {});
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(error_of(missing), "Workspace not found");
}

}  // namespace
}  // namespace varmello::daemon
