// Which folders become agent roots when a chat room turns into a project. A room's linked folder
// travels with the room to every machine (through the synchronised folder, the chat mesh and
// the cloud copy), so the folder a record from another machine names is a location on that
// machine's say only: converting the room links it to the new project, and so opens it to every
// agent, only once this machine's user has set or confirmed it.

#include <gtest/gtest.h>

#include <fstream>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "chat/folder_files.h"
#include "daemon/core/route_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

// Later than anything this machine's clock stamps, so a record written with it is the newer.
constexpr std::int64_t kPeerAheadMs = 60'000;

class PeerFolderRootsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_ = fs::canonical(folders_dir_.path());
    fs::create_directories(folders_ / "keys");
    std::ofstream(folders_ / "keys" / "id.txt") << "private key text";
    fs::create_directories(folders_ / "mine");
    std::ofstream(folders_ / "mine" / "plan.txt") << "my plan";
    sync_ = folders_ / "sync";
  }

  // A room record as another machine writes it into the synchronised folder, read back in by
  // this machine's pull round.
  void arrives_from_another_machine(const std::string& id, const std::string& name,
                                    const fs::path& folder) {
    json room = {{"id", id},
                 {"name", name},
                 {"topic", ""},
                 {"kind", "channel"},
                 {"project_id", ""},
                 {"linked_folder_uri", folder.empty() ? "" : "local://" + folder.string()},
                 {"participants", json::array()},
                 {"meeting_notes", ""},
                 {"whiteboard_strokes", json::array()},
                 {"created_at_ms", 1},
                 {"updated_at_ms", peer_updated_ms()}};
    fs::create_directories(sync_ / ".quendrial-talk" / "channels");
    std::ofstream(sync_ / ".quendrial-talk" / "channels" / (id + ".json")) << room.dump();
    auto merged = chat::ingest_talk_from_sync_dir_blocking(api_.state().vault, sync_);
    ASSERT_EQ(merged.channels.size(), 1u) << id;
    fs::remove(sync_ / ".quendrial-talk" / "channels" / (id + ".json"));
  }

  // A time a little after this machine's now (and after the peer's previous copy): later than
  // the room's own edit, but not so far ahead that the copy is held back as dated in the future.
  std::int64_t peer_updated_ms() {
    return static_cast<std::int64_t>(api_.state().vault.now_ms()) + kPeerAheadMs + (++peer_writes_);
  }

  std::string room_made_here(const std::string& name, const fs::path& folder) {
    auto made = api_.post("/api/talk/channels",
                          {{"name", name}, {"linked_folder_uri", "local://" + folder.string()}});
    EXPECT_EQ(made.status, 200u) << made.body;
    return json_of(made)["id"];
  }

  json convert(const std::string& id) {
    auto converted = api_.post("/api/talk/channels/" + id + "/convert", {{"target", "project"}});
    EXPECT_EQ(converted.status, 200u) << converted.body;
    return json_of(converted)["project"];
  }

  std::pair<bool, std::string> read_by_agent(const fs::path& file) {
    auto response = api_.post("/mcp", {{"jsonrpc", "2.0"},
                                       {"id", 1},
                                       {"method", "tools/call"},
                                       {"params",
                                        {{"name", "quendrial_read_file"},
                                         {"arguments", {{"uri", "local://" + file.string()}}}}}});
    EXPECT_EQ(response.status, 200u) << response.body;
    auto answer = json_of(response);
    return {answer["result"]["isError"].get<bool>(),
            answer["result"]["content"][0]["text"].get<std::string>()};
  }

  base::testing::TempDir folders_dir_;
  base::testing::TempDir config_dir_;
  testing::RouteHarness api_{config_dir_.path()};
  fs::path folders_, sync_;
  int peer_writes_ = 0;
};

TEST_F(PeerFolderRootsTest, AFolderAnotherMachineNamesOpensToAgentsOnlyOnceTheUserSetsIt) {
  arrives_from_another_machine("chn_from_peer", "Shared", folders_ / "keys");
  auto project = convert("chn_from_peer");
  EXPECT_EQ(project["name"], "Shared");
  EXPECT_TRUE(project["folders"].empty()) << project["folders"];
  auto [refused, text] = read_by_agent(folders_ / "keys" / "id.txt");
  EXPECT_TRUE(refused) << text;
  EXPECT_EQ(text.find("private key text"), std::string::npos);
  // The room still shows the folder another machine named.
  bool listed = false;
  for (const json& room : json_of(api_.get("/api/talk/channels"))) {
    if (room["id"] != "chn_from_peer") continue;
    listed = true;
    EXPECT_EQ(room["linked_folder_uri"], "local://" + (folders_ / "keys").string());
  }
  EXPECT_TRUE(listed);

  // The user attaches that very folder here: the next conversion links it.
  ASSERT_EQ(api_.put("/api/talk/channels/chn_from_peer",
                     {{"linked_folder_uri", "local://" + (folders_ / "keys").string()}})
                .status,
            200u);
  project = convert("chn_from_peer");
  ASSERT_EQ(project["folders"].size(), 1u) << project;
  auto [failed, kept] = read_by_agent(folders_ / "keys" / "id.txt");
  EXPECT_FALSE(failed) << kept;
}

TEST_F(PeerFolderRootsTest, AnotherMachineChangingTheFolderOfARoomMadeHereTakesBackTheLink) {
  struct Case {
    std::string label;
    std::string peer_folder;  // "" keeps the room's own folder in the other machine's copy
    bool linked;
  };
  const Case cases[] = {
      {"copy of the room with the folder set here", "", true},
      {"copy naming another folder", "keys", false},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.label);
    const std::string id = room_made_here("Room " + one.label, folders_ / "mine");
    const fs::path named = one.peer_folder.empty() ? folders_ / "mine" : folders_ / one.peer_folder;
    arrives_from_another_machine(id, "Renamed " + one.label, named);
    auto project = convert(id);
    EXPECT_EQ(project["name"], "Renamed " + one.label);
    ASSERT_EQ(project["folders"].size(), one.linked ? 1u : 0u) << project["folders"];
    if (one.linked) {
      EXPECT_EQ(project["folders"][0]["uri"], "local://" + (folders_ / "mine").string());
    }
  }
  EXPECT_TRUE(read_by_agent(folders_ / "keys" / "id.txt").first);
  auto [failed, text] = read_by_agent(folders_ / "mine" / "plan.txt");
  EXPECT_FALSE(failed) << text;
  EXPECT_NE(text.find("my plan"), std::string::npos) << text;
}

}  // namespace
}  // namespace varmello::daemon
