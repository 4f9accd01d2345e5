// The knowledge base's ingestion never takes the service's own files: a service whose
// configuration folder lies in a home folder ("~/.config/quendrial"), ingested by folder, by
// file, through a symbolic link, by the queue, by a watch rule and by a walk of the home folder
// that holds it; nothing of them then reaches an agent through the MCP "brain_search" tool.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "base/sandbox_test_support.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/knowledge/watch_rule_run.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::error_of;
using testing::json_of;

// Written into the service files by the fixture and searched for in what the knowledge base
// returns, so a leak shows by content even where the path gives nothing away.
constexpr std::string_view kSecret = "246810-bridge-pin";

// Creates the folder as well as naming it, since the harness is constructed on it straight away.
fs::path config_under(const base::testing::TempDir& home) {
  auto dir = home.path() / ".config" / "quendrial";
  fs::create_directories(dir);
  return dir;
}

// A home folder that holds the service's configuration folder, one ordinary note, and symbolic
// links to the service's folder and files. Since "notes.txt" is the only file that may be taken,
// the tests can expect counts of exactly 1.
class KnowledgeIngestWallsTest : public ::testing::Test {
 protected:
  // The variable is set for each test and removed after it, so it does not stay behind for other
  // tests in the same process.
  KnowledgeIngestWallsTest() { ::setenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA", "1", 1); }
  ~KnowledgeIngestWallsTest() override { ::unsetenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA"); }

  void SetUp() override {
    // The temporary folder may itself lie behind a symbolic link. The tests compare stored sources
    // with full paths, so both sides have to be in resolved form.
    home_ = fs::canonical(home_dir_.path());
    config_ = fs::canonical(config_dir_);
    for (const std::string& name : kServiceFiles) {
      const fs::path file = config_ / name;
      // A file that already exists is left as it is, so anything the harness has put there, such
      // as its database, is not overwritten.
      if (!fs::exists(file)) {
        std::ofstream(file) << "{\"pin\": \"" << kSecret << "\", \"note\": \"service file\"}\n";
      }
    }
    fs::create_directories(home_ / "Documents" / "links");
    std::ofstream(home_ / "Documents" / "notes.txt") << "Meeting notes of the team\n";
    fs::create_directory_symlink(config_, home_ / "Documents" / "links" / "config-folder");
    for (const std::string& name : kServiceFiles) {
      // The links lie flat in one folder under the bare file name: "vault/catalog.db" is linked as
      // "links/catalog.db".
      fs::create_symlink(config_ / name,
                         home_ / "Documents" / "links" / (fs::path(name).filename().string()));
    }
  }

  // Every stored document's source.
  std::vector<std::string> stored_sources() {
    std::vector<std::string> sources;
    // The limit is given because the list route returns at most 100 documents without one.
    for (const auto& doc : json_of(api_.get("/api/brain/docs?limit=500"))) {
      sources.push_back(doc["source_uri"]);
    }
    return sources;
  }

  // Looks from two sides: at the sources of the stored documents, and at the text an agent gets
  // from the MCP search. The "/links/" check catches a file stored under its link's name, which
  // the configuration path would not show.
  void expect_nothing_of_the_service_stored() {
    for (const auto& source : stored_sources()) {
      EXPECT_EQ(source.find(config_.string()), std::string::npos) << source;
      EXPECT_EQ(source.find("/links/"), std::string::npos) << source;
    }
    auto found = json_of(api_.post(
        "/mcp", {{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "tools/call"},
                 {"params", {{"name", "quendrial_brain_search"}, {"arguments", json::object()}}}}));
    // A reply without a result leaves null here, and turning that into a string throws, so a
    // failed MCP call cannot pass for a search that found nothing.
    const std::string text = found["result"]["content"][0]["text"];
    EXPECT_EQ(text.find("lan_bridge"), std::string::npos) << text;
    EXPECT_EQ(text.find("partners.json"), std::string::npos) << text;
    // Only the leading digits are searched for, so a secret that is cut short or partly rewritten
    // is still noticed.
    EXPECT_EQ(text.find("246810"), std::string::npos) << text;
  }

  template <class Awaitable>
  auto run(Awaitable work) {
    // The coroutine gets a context of its own, which runs until the work is done; `get` then
    // returns its value or rethrows its exception.
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(context, std::move(work), boost::asio::use_future);
    context.run();
    return future.get();
  }

  // "vault/catalog.db" covers a subfolder, and "brand-new-unknown.txt" a name the service has no
  // reason to know: the refusal must come from where a file lies, not from a list of names.
  const std::vector<std::string> kServiceFiles = {
      "lan_bridge.json", "partners.json",    "network_sovereignty.json",
      "ui_token",        "vault/catalog.db", "brand-new-unknown.txt"};
  // The order of these members matters: the configuration folder is made inside the temporary
  // home, and the harness is built on that folder. Destruction runs the other way, so the harness
  // is gone before its files are deleted.
  base::testing::TempDir home_dir_;
  fs::path config_dir_ = config_under(home_dir_);
  testing::RouteHarness api_{config_dir_};
  fs::path home_, config_;
};

TEST_F(KnowledgeIngestWallsTest, FolderAndQueueIngestRefuseTheServiceFolders) {
  // Four spellings of the folders, then each of the six files by its real path and by its link: 16
  // locations, each sent as `path`, in `paths` and to the queue.
  std::vector<std::string> refused = {config_.string(), "local://" + config_.string(),
                                      (config_ / "vault").string(),
                                      (home_ / "Documents" / "links" / "config-folder").string()};
  for (const std::string& name : kServiceFiles) {
    refused.push_back((config_ / name).string());
    refused.push_back((home_ / "Documents" / "links" / fs::path(name).filename()).string());
  }
  for (const auto& location : refused) {
    SCOPED_TRACE(location);
    auto folder = api_.post("/api/brain/ingest/folder", {{"path", location}});
    EXPECT_EQ(folder.status, 403u) << folder.body;
    EXPECT_NE(error_of(folder).find("never ingested"), std::string::npos) << folder.body;
    auto listed = api_.post("/api/brain/ingest/folder", {{"paths", {location}}});
    EXPECT_EQ(listed.status, 403u) << listed.body;
    // The queue refuses with 400 where the folder route answers 403; the message is the common
    // part.
    auto queued = api_.post("/api/brain/ingest/queue", {{"path", location}});
    EXPECT_EQ(queued.status, 400u) << queued.body;
    EXPECT_NE(error_of(queued).find("never ingested"), std::string::npos) << queued.body;
  }
  expect_nothing_of_the_service_stored();
}

TEST_F(KnowledgeIngestWallsTest, AWalkOfTheHomeFolderLeavesTheServiceFilesOut) {
  auto ingested = json_of(api_.post("/api/brain/ingest/folder", {{"path", home_.string()}}));
  ASSERT_EQ(ingested["ok"], true) << ingested;
  // The home folder itself is allowed, so the request succeeds and the service's files are left
  // out during the walk; only the note counts.
  EXPECT_EQ(ingested["ingested"], 1) << ingested;
  auto sources = stored_sources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0], "local://" + (home_ / "Documents" / "notes.txt").string());
  expect_nothing_of_the_service_stored();

  auto queued = json_of(api_.post("/api/brain/ingest/queue", {{"path", home_.string()}}));
  ASSERT_EQ(queued["ok"], true) << queued;
  // The note is already stored by now and is still counted, so this number shows what the queue's
  // own walk found.
  EXPECT_EQ(queued["file_count"], 1) << queued;
  for (const auto& shard : queued["job"]["shards"]) {
    EXPECT_EQ(shard.dump().find(config_.string()), std::string::npos) << shard;
  }
}

// A hard link made in the home folder to one of the service's files is that file under another
// name, which no path shows: a walk, a root naming it and the queue all leave it out, so nothing
// of it reaches an agent.
TEST_F(KnowledgeIngestWallsTest, AHardLinkToAServiceFileIsNeverIngested) {
  // Resolving a path leads from a symbolic link to its target, but a hard link has no target to
  // follow, so the check needs more than the path. The new names look like ordinary user files on
  // purpose.
  const fs::path documents = home_ / "Documents";
  fs::create_hard_link(config_ / "lan_bridge.json", documents / "pin-copy.json");
  fs::create_hard_link(config_ / "brand-new-unknown.txt", documents / "todo.txt");
  auto ingested = json_of(api_.post("/api/brain/ingest/folder", {{"path", documents.string()}}));
  ASSERT_EQ(ingested["ok"], true) << ingested;
  EXPECT_EQ(ingested["ingested"], 1) << ingested;
  auto sources = stored_sources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0], "local://" + (documents / "notes.txt").string());
  // Naming the hard link directly must be refused like the original, not merely skipped.
  for (const fs::path& file : {documents / "pin-copy.json", documents / "todo.txt"}) {
    SCOPED_TRACE(file);
    auto named = api_.post("/api/brain/ingest/folder", {{"path", file.string()}});
    EXPECT_EQ(named.status, 403u) << named.body;
    EXPECT_NE(error_of(named).find("never ingested"), std::string::npos) << named.body;
  }
  auto queued = json_of(api_.post("/api/brain/ingest/queue", {{"path", documents.string()}}));
  ASSERT_EQ(queued["ok"], true) << queued;
  EXPECT_EQ(queued["file_count"], 1) << queued;
  EXPECT_EQ(queued.dump().find("pin-copy"), std::string::npos) << queued;
  expect_nothing_of_the_service_stored();
  // The source checks above look for the configuration path and "/links/", and these copies have
  // neither, so the documents themselves are searched for the secret.
  for (const auto& doc : json_of(api_.get("/api/brain/docs?limit=500"))) {
    EXPECT_EQ(doc.dump().find(kSecret), std::string::npos) << doc;
  }
}

TEST_F(KnowledgeIngestWallsTest, AWatchRuleOnTheServiceFoldersStoresNothing) {
  for (const fs::path& target : {config_, home_ / "Documents" / "links" / "config-folder"}) {
    SCOPED_TRACE(target);
    // The rule can be created on a refused folder; the refusal appears only in the status of a
    // run.
    auto rule = json_of(api_.post(
        "/api/brain/watchers",
        {{"name", "Config"}, {"target_path", target.string()}, {"interval_minutes", 5}}))["rule"];
    const std::string id = rule["id"];
    auto ran = json_of(api_.post("/api/brain/watchers/" + id + "/run", json::object()));
    EXPECT_NE(ran["status"].get<std::string>().find("never ingested"), std::string::npos) << ran;
  }
  // The pass is given a time one hour ahead (3,600,000 ms), well past the rules' interval of 5
  // minutes, so both count as due and are tried again by the crawler.
  run(run_brain_crawler_pass(api_.state(), api_.state().vault.now_ms() + 3'600'000));
  // Stricter than the shared check: the ordinary note lies outside both targets, so no document at
  // all may exist.
  EXPECT_TRUE(stored_sources().empty());
  expect_nothing_of_the_service_stored();
}

TEST_F(KnowledgeIngestWallsTest, ChatSourcesLeaveOutAPrivateRoomHiddenFromThisUser) {
  const std::string open_room =
      testing::post_room_with_message(api_, json{{"name", "Nyílt"}}, "a heti terv kész");
  const std::string hidden =
      testing::post_someone_elses_room(api_, "Zárt tárgyalás", "a fizetések titkosak");

  // The open room has to be present, otherwise a run that stored nothing would pass. The hidden
  // room is looked for by source, by name and by "titkos", a part of its message.
  const auto expect_only_the_open_room = [&] {
    const auto sources = stored_sources();
    EXPECT_NE(std::find(sources.begin(), sources.end(), "murrowen://" + open_room), sources.end());
    EXPECT_EQ(std::find(sources.begin(), sources.end(), "murrowen://" + hidden), sources.end());
    const auto listed = api_.get("/api/brain/docs?limit=500");
    EXPECT_EQ(listed.body.find("titkos"), std::string::npos);
    EXPECT_EQ(listed.body.find("Zárt tárgyalás"), std::string::npos);
  };
  // The other sources are switched off, which leaves the chat rooms as the ones under test.
  auto ingested = json_of(api_.post("/api/brain/ingest/sources", {{"include_drives", false},
                                                                  {"include_cloud", false},
                                                                  {"include_notes", false},
                                                                  {"include_connect", false}}));
  ASSERT_EQ(ingested["ok"], true) << ingested;
  expect_only_the_open_room();

  // A watch rule over every source takes the same rooms.
  const auto all = json_of(api_.get("/api/brain/docs?limit=500"));
  // The first run's documents are removed, or the open room left over from it would satisfy the
  // check even if the rule stored nothing.
  for (const auto& doc : all) {
    ASSERT_EQ(api_.del("/api/brain/docs/" + doc["id"].get<std::string>()).status, 200u);
  }
  // This rule has no target path: its source kind alone selects what it takes.
  auto rule = json_of(api_.post(
      "/api/brain/watchers",
      {{"name", "Minden"}, {"source_kind", "unified_sources"}, {"interval_minutes", 5}}))["rule"];
  const std::string id = rule["id"];
  auto ran = json_of(api_.post("/api/brain/watchers/" + id + "/run", json::object()));
  EXPECT_EQ(ran["status"], "ok") << ran;
  expect_only_the_open_room();
}

}  // namespace
}  // namespace varmello::daemon
