// The walls around the service's own files through the MCP endpoint: a service whose
// configuration folder lies in the person's home folder ("~/.config/quendrial"), with the home
// folder itself linked to a project, so only the service-folder rule keeps an agent out. Also
// the folder link tool's approval and refusals, and a damaged governance file failing closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

// Plays two parts against one service. The person links folders, sets policies and decides
// approvals through the HTTP routes, while the agent acts through tool calls to the MCP endpoint.
// Each test gets a fresh home folder that holds both the service's configuration and a project
// folder linked at the start. Outcomes are judged by the tool's error flag and text, then by
// looking again at the disk, the project list and the governance page. In the approval tests order
// matters: the first ask files a request, the person decides it, and a repeated ask makes the
// link.
fs::path config_under(const base::testing::TempDir& home) {
  auto dir = home.path() / ".config" / "quendrial";
  fs::create_directories(dir);
  return dir;
}

// The home folder has two branches, .config/quendrial for the service and Projects/site for the
// person. Just the second is linked during set-up, so a test that counts project folders starts
// from 1.
class McpServiceWallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Canonical paths are needed because the temporary folder may itself be reached through a
    // symbolic link, and the tests compare these strings with the resolved locations the service
    // reports.
    home_ = fs::canonical(home_dir_.path());
    config_ = fs::canonical(config_dir_);
    root_ = home_ / "Projects" / "site";
    fs::create_directories(root_ / "links");
    std::ofstream(root_ / "a.txt") << "inside text";
    std::ofstream(home_ / "notes.txt") << "home text";
    // The id must be known before link_by_person runs, since it forms part of that route.
    project_id_ = json_of(api_.post("/api/projects", {{"name", "Site"}}))["id"];
    link_by_person(root_);
  }

  void link_by_person(const fs::path& folder) {
    auto linked =
        api_.post("/api/projects/" + project_id_ + "/folders",
                  {{"label", folder.filename().string()}, {"uri", "local://" + folder.string()}});
    ASSERT_EQ(linked.status, 200u) << linked.body;
  }

  // Returns the tool's error flag and its first text. A refused tool call still arrives with HTTP
  // status 200, so the status check tells nothing about the outcome and callers must look at the
  // flag. An answer without a result, such as a JSON-RPC error, makes get<bool>() throw and fails
  // the test.
  std::pair<bool, std::string> call(const std::string& name, json args) {
    auto response =
        api_.post("/mcp", {{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "tools/call"},
                           {"params", {{"name", name}, {"arguments", std::move(args)}}}});
    EXPECT_EQ(response.status, 200u) << response.body;
    auto answer = json_of(response);
    return {answer["result"]["isError"].get<bool>(),
            answer["result"]["content"][0]["text"].get<std::string>()};
  }

  json governance() { return json_of(api_.get("/api/agents/governance")); }

  std::size_t project_folder_count() {
    for (const auto& project : json_of(api_.get("/api/projects"))) {
      if (project["id"] == project_id_) return project["folders"].size();
    }
    // A project that is gone counts as 0, which differs from the 1 or 2 the tests expect.
    return 0;
  }

  // The order of these members matters: the home folder comes first, config_dir_ then creates the
  // configuration folder in it, and the harness is built on that folder last.
  base::testing::TempDir home_dir_;
  fs::path config_dir_ = config_under(home_dir_);
  testing::RouteHarness api_{config_dir_};
  fs::path home_, config_, root_;
  std::string project_id_;
};

TEST_F(McpServiceWallsTest, EveryFileOfTheServiceFoldersIsRefusedInEveryFileTool) {
  // The person linked the whole home folder too, and an agent's policy names it as its root.
  link_by_person(home_);
  // With writing allowed, no approval needed and the home folder as root, this policy gives the
  // "scoped" agent no other reason to be refused, so the refusals below come from the
  // service-folder rule.
  ASSERT_EQ(
      api_.put("/api/agents/governance/policies", {{"agent_id", "scoped"},
                                                   {"allowed_roots", {"local://" + home_.string()}},
                                                   {"allow_write", true},
                                                   {"require_human_approval", false}})
          .status,
      200u);
  // The list mixes settings, a token, a file in a subfolder and a name the service has no
  // knowledge of, so a rule built on known file names would not pass.
  const std::string service_files[] = {"lan_bridge.json",          "partners.json",
                                       "network_sovereignty.json", "ui_token",
                                       "vault/catalog.db",         "brand-new-unknown.txt"};
  for (const std::string& name : service_files) {
    const fs::path file = config_ / name;
    // Files that already exist keep their content, as truncating one could destroy data the
    // running service uses.
    if (!fs::exists(file)) std::ofstream(file) << R"({"pin": "246810", "secret": "kept"})";
  }
  fs::create_directory_symlink(config_, root_ / "links" / "config-folder");
  for (const std::string& name : service_files) {
    SCOPED_TRACE(name);
    const fs::path file = config_ / name;
    // Just the last part of the name is used, so vault/catalog.db becomes links/catalog.db.link
    // and needs no vault folder under links.
    const fs::path link = root_ / "links" / (fs::path(name).filename().string() + ".link");
    fs::create_symlink(file, link);
    const auto before = *base::read_file(file);
    // Four spellings of one file: as a URI, as a bare path, through a link to the file and through
    // a link to its folder. With 6 files, 2 agents and 2 tools that makes 96 calls.
    const std::string locations[] = {"local://" + file.string(), file.string(),
                                     "local://" + link.string(),
                                     "local://" + (root_ / "links/config-folder" / name).string()};
    for (const auto& location : locations) {
      for (const char* agent : {"", "scoped"}) {
        SCOPED_TRACE(location + " agent=" + agent);
        // Both tools get the same arguments; the content matters to the write, which would leave
        // "evil" in the file if it got through.
        json args = {{"uri", location}, {"content", "evil"}};
        if (*agent) args["agent_id"] = agent;
        for (const char* tool : {"quendrial_read_file", "quendrial_write_file"}) {
          auto [failed, text] = call(tool, args);
          EXPECT_TRUE(failed) << tool << ": " << text;
          EXPECT_NE(text.find("service's own"), std::string::npos) << tool << ": " << text;
          EXPECT_EQ(text.find("246810"), std::string::npos);
        }
      }
    }
    // Compared after all 16 calls on this file, since a write could report an error and still have
    // changed something.
    EXPECT_EQ(*base::read_file(file), before);
  }
  // Listing is refused for the parent .config as well, although the service's folder is just one
  // entry in it.
  for (const fs::path& folder :
       {config_, config_ / "vault", root_ / "links" / "config-folder", home_ / ".config"}) {
    SCOPED_TRACE(folder);
    auto [failed, text] = call("quendrial_list_files", {{"uri", "local://" + folder.string()}});
    EXPECT_TRUE(failed) << text;
  }
  // The governance page names the folders among the blocked ones.
  auto blocked = governance()["blocked_patterns"];
  EXPECT_NE(std::find(blocked.begin(), blocked.end(), json(config_.string() + "/**")),
            blocked.end())
      << blocked;
  // Next to them the person's own files stay reachable (through the project folder).
  auto inside = call("quendrial_read_file", {{"uri", "local://" + (root_ / "a.txt").string()}});
  ASSERT_FALSE(inside.first) << inside.second;
  // The home folder holds the service's folders, so it is no root: its own files stay out too.
  EXPECT_TRUE(call("quendrial_read_file", {{"uri", (home_ / "notes.txt").string()}}).first);
}

TEST_F(McpServiceWallsTest, ADiskRootLinkedByThePersonIsNoAgentRoot) {
  // The helper expects status 200, so the link itself is accepted and the refusal comes when an
  // agent tries to use it.
  link_by_person("/");
  auto [failed, text] = call("quendrial_read_file", {{"uri", "local:///etc/hostname"}});
  EXPECT_TRUE(failed) << text;
  // The wording differs from that for the service's files: here the path lies outside every root
  // the agent has.
  EXPECT_NE(text.find("outside permitted"), std::string::npos) << text;
  auto wrote = call("quendrial_write_file",
                    {{"uri", "local://" + (home_ / "dropped.txt").string()}, {"content", "x"}});
  EXPECT_TRUE(wrote.first) << wrote.second;
  EXPECT_FALSE(fs::exists(home_ / "dropped.txt"));
}

TEST_F(McpServiceWallsTest, TheFolderLinkWaitsForApprovalAndNeverTakesTheServiceFolders) {
  fs::create_directory_symlink(config_, root_ / "links" / "config-folder");
  // The last two entries hide their goal. One passes through a symbolic link, and the other,
  // Projects/../.config, resolves to .config in the home folder, so comparing the text of the path
  // would miss both.
  const std::string refused[] = {
      "local:///",
      "local://" + home_.string(),  // holds ~/.config/quendrial
      "local://" + (home_ / ".config").string(),
      "local://" + config_.string(),
      "local://" + (config_ / "vault").string(),
      "local://" + (root_ / "links" / "config-folder").string(),
      "local://" + (home_ / "Projects" / ".." / ".config").string(),
  };
  for (const auto& uri : refused) {
    SCOPED_TRACE(uri);
    auto [failed, text] =
        call("quendrial_add_project_folder",
             {{"project_id", project_id_}, {"label", "x"}, {"uri", uri}, {"agent_id", "codex"}});
    EXPECT_TRUE(failed) << text;
    EXPECT_NE(text.find("never an agent root"), std::string::npos) << text;
  }
  // These folders are turned down before any request is filed, so the person is never asked to
  // approve one. The folder count stays at the 1 from set-up.
  EXPECT_TRUE(governance()["approvals"].empty());
  EXPECT_EQ(project_folder_count(), 1u);
  EXPECT_TRUE(call("quendrial_read_file", {{"uri", "local:///etc/hostname"}}).first);

  // A folder of the person's: held for approval (one request however often it is asked).
  const fs::path other = home_ / "Other";
  fs::create_directories(other);
  std::ofstream(other / "b.txt") << "other text";
  // The same arguments are sent before and after the decision, so the approval is the only thing
  // that can change the outcome.
  const json link = {{"project_id", project_id_},
                     {"label", "other"},
                     {"uri", "local://" + other.string()},
                     {"agent_id", "codex"}};
  for (int i = 0; i < 2; ++i) {
    auto [failed, text] = call("quendrial_add_project_folder", link);
    EXPECT_TRUE(failed) << text;
    EXPECT_NE(text.find("Human approval required in Thaddrien -> Governance"), std::string::npos)
        << text;
  }
  EXPECT_EQ(project_folder_count(), 1u);
  const std::string target = "local://" + (other / "b.txt").string();
  // The pending request opens nothing; the same read is repeated after the link is made.
  EXPECT_TRUE(call("quendrial_read_file", {{"uri", target}}).first);
  auto approvals = governance()["approvals"];
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0]["tool"], "quendrial_add_project_folder");
  EXPECT_EQ(approvals[0]["target_uri"], "local://" + other.string());
  EXPECT_EQ(approvals[0]["agent_id"], "codex");
  // Another agent's approval does not count for this one.
  const std::string id = approvals[0]["id"];
  ASSERT_EQ(
      api_.post("/api/agents/governance/approvals/" + id + "/decide", {{"decision", "approve"}})
          .status,
      200u);
  // This runs before codex uses the approval, so the stranger is refused while a granted approval
  // for that very folder exists.
  auto stranger = call("quendrial_add_project_folder", {{"project_id", project_id_},
                                                        {"label", "other"},
                                                        {"uri", "local://" + other.string()},
                                                        {"agent_id", "stranger"}});
  EXPECT_TRUE(stranger.first) << stranger.second;
  auto linked = call("quendrial_add_project_folder", link);
  ASSERT_FALSE(linked.first) << linked.second;
  EXPECT_EQ(project_folder_count(), 2u);
  auto read = call("quendrial_read_file", {{"uri", target}});
  ASSERT_FALSE(read.first) << read.second;
  // A successful read returns JSON inside the text, with the file's content in a field, whereas
  // refusals are plain sentences.
  EXPECT_EQ(json::parse(read.second)["content"], "other text");
}

// The person approves a folder for the project the request names; the same folder into another
// project waits for its own approval.
TEST_F(McpServiceWallsTest, AFolderLinkApprovalCountsOnlyForItsProject) {
  const std::string other_project = json_of(api_.post("/api/projects", {{"name", "Other"}}))["id"];
  const fs::path other = home_ / "Other";
  fs::create_directories(other);
  // Only the project changes between calls; folder, label and agent stay the same, so a different
  // outcome must come from the project.
  auto link_into = [&](const std::string& project) {
    return call("quendrial_add_project_folder", {{"project_id", project},
                                                 {"label", "other"},
                                                 {"uri", "local://" + other.string()},
                                                 {"agent_id", "codex"}});
  };
  EXPECT_TRUE(link_into(project_id_).first);
  auto approvals = governance()["approvals"];
  ASSERT_EQ(approvals.size(), 1u);
  // The summary carries the project id, so the person can see which project the approval is for.
  EXPECT_NE(approvals[0]["summary"].get<std::string>().find(project_id_), std::string::npos);
  const std::string id = approvals[0]["id"];
  ASSERT_EQ(
      api_.post("/api/agents/governance/approvals/" + id + "/decide", {{"decision", "approve"}})
          .status,
      200u);

  auto elsewhere = link_into(other_project);
  EXPECT_TRUE(elsewhere.first) << elsewhere.second;
  EXPECT_NE(elsewhere.second.find("Human approval required in Thaddrien -> Governance"),
            std::string::npos)
      << elsewhere.second;
  approvals = governance()["approvals"];
  ASSERT_EQ(approvals.size(), 2u);
  // The second request stands at index 0, so the list runs newest first. Code that takes
  // approvals[0] relies on this.
  EXPECT_EQ(approvals[0]["status"], "pending");
  EXPECT_NE(approvals[0]["summary"].get<std::string>().find(other_project), std::string::npos);
  for (const auto& project : json_of(api_.get("/api/projects"))) {
    if (project["id"] == other_project) {
      EXPECT_TRUE(project["folders"].empty()) << project;
    }
  }

  // The approval for the first project still works after the refused detour, which did not use it
  // up.
  auto linked = link_into(project_id_);
  ASSERT_FALSE(linked.first) << linked.second;
  EXPECT_EQ(project_folder_count(), 2u);
}

// The person approves the folder a link leads to; the project keeps that folder, not the link,
// so pointing the link elsewhere afterwards hands the agent nothing more.
TEST_F(McpServiceWallsTest, AnApprovedFolderLinkKeepsTheFolderNotTheLinkToIt) {
  // Both folders lie outside the linked project folder, so the agent can reach neither until a
  // link is approved.
  const fs::path other = home_ / "Other";
  const fs::path secret = home_ / "Secret";
  fs::create_directories(other);
  fs::create_directories(secret);
  fs::create_directories(home_ / "Agent");
  std::ofstream(other / "b.txt") << "other text";
  std::ofstream(secret / "c.txt") << "secret text";
  const fs::path via = home_ / "Agent" / "via";
  fs::create_directory_symlink(other, via);
  const json link = {{"project_id", project_id_},
                     {"label", "via"},
                     {"uri", "local://" + via.string()},
                     {"agent_id", "codex"}};
  EXPECT_TRUE(call("quendrial_add_project_folder", link).first);
  auto approvals = governance()["approvals"];
  ASSERT_EQ(approvals.size(), 1u);
  // The request names the folder behind the link, though the agent asked for Agent/via, so the
  // person decides on the real location.
  EXPECT_EQ(approvals[0]["target_uri"], "local://" + other.string());
  const std::string id = approvals[0]["id"];
  ASSERT_EQ(
      api_.post("/api/agents/governance/approvals/" + id + "/decide", {{"decision", "approve"}})
          .status,
      200u);
  auto linked = call("quendrial_add_project_folder", link);
  ASSERT_FALSE(linked.first) << linked.second;
  EXPECT_EQ(json::parse(linked.second)["uri"], "local://" + other.string());
  auto read = call("quendrial_read_file", {{"uri", "local://" + (other / "b.txt").string()}});
  ASSERT_FALSE(read.first) << read.second;

  // Removing a symbolic link leaves the folder it pointed to in place, so Other keeps its file and
  // only via changes its goal.
  fs::remove(via);
  fs::create_directory_symlink(secret, via);
  // The second path is the telling one: had the project kept the link, via/c.txt would now lead
  // into an approved folder.
  for (const fs::path& file : {secret / "c.txt", via / "c.txt"}) {
    SCOPED_TRACE(file);
    auto [failed, text] = call("quendrial_read_file", {{"uri", "local://" + file.string()}});
    EXPECT_TRUE(failed) << text;
    EXPECT_EQ(text.find("secret text"), std::string::npos);
  }
}

TEST_F(McpServiceWallsTest, ADamagedGovernanceFileFailsClosedAndIsSetAsideNotOverwritten) {
  ASSERT_EQ(api_.put("/api/agents/governance/policies", {{"agent_id", "reader"}}).status, 200u);
  const fs::path file = config_ / "agent-governance.json";
  // The text breaks off inside the word false, so it cannot be parsed, although the agent's name
  // is still readable in it.
  const std::string damaged = R"({"policies": [{"agent_id": "reader", "allow_write": fal)";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first call. The service is already running and has to notice the change by itself.
  std::ofstream(file, std::ios::trunc) << damaged;
  const fs::path written = root_ / "written.txt";
  struct Case {
    const char* tool;
    json args;
  };
  // Reads, writes, listing, linking and an envelope tool are tried, some with a named agent and
  // some without, because each must stop at the unreadable file rather than fall back to default
  // rules.
  const Case cases[] = {
      {"quendrial_write_file",
       {{"uri", written.string()}, {"content", "x"}, {"agent_id", "reader"}}},
      {"quendrial_write_file", {{"uri", written.string()}, {"content", "x"}}},
      {"quendrial_read_file", {{"uri", (root_ / "a.txt").string()}, {"agent_id", "reader"}}},
      {"quendrial_list_files", {{"uri", root_.string()}}},
      {"quendrial_add_project_folder",
       {{"project_id", project_id_}, {"label", "l"}, {"uri", (home_ / "Projects").string()}}},
      {"tessorin_remind_signers", {{"envelope_id", "env_1"}}},
  };
  // The second round comes after the damage has been met, so a service that refused once and then
  // started with empty rules would fail here.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.tool) + " round " + std::to_string(round));
      auto [failed, text] = call(c.tool, c.args);
      EXPECT_TRUE(failed) << text;
      EXPECT_NE(text.find("agent-governance.json"), std::string::npos) << text;
    }
  }
  EXPECT_FALSE(fs::exists(written));
  auto filed = api_.post("/api/agents/governance/approvals",
                         {{"agent_id", "writer"}, {"target_uri", "local:///x"}});
  EXPECT_EQ(filed.status, 409u) << filed.body;
  // Nothing was written in the file's place; the damaged text is kept beside it.
  EXPECT_FALSE(fs::exists(file));
  // The 12 tool calls and the filed request together must leave one copy, not one for each time
  // the damage was met.
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(config_)) {
    if (entry.path().filename().string().starts_with("agent-governance.json.corrupt-")) {
      copies.push_back(entry.path());
    }
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(*base::read_file(copies[0]), damaged);

  // The page shows the notice; the person's save ends the review and the gates read again.
  auto page = governance();
  // Nothing is salvaged from the damaged text: the reader's policy is gone until the person saves
  // it again.
  EXPECT_TRUE(page["policies"].empty());
  EXPECT_NE(page["damaged_file_notice"].get<std::string>().find(copies[0].filename().string()),
            std::string::npos);
  ASSERT_EQ(api_.put("/api/agents/governance/policies", {{"agent_id", "reader"}}).status, 200u);
  EXPECT_FALSE(governance().contains("damaged_file_notice"));
  // This write is still refused, but now by the reader's policy, which was saved without
  // allow_write, and no longer because of the file.
  auto refused = call("quendrial_write_file",
                      {{"uri", written.string()}, {"content", "x"}, {"agent_id", "reader"}});
  EXPECT_TRUE(refused.first);
  EXPECT_NE(refused.second.find("csak olvasási"), std::string::npos) << refused.second;
  auto read = call("quendrial_read_file", {{"uri", (root_ / "a.txt").string()}});
  EXPECT_FALSE(read.first) << read.second;
}

// A hard link made in a folder the agent may use to one of the service's files (a settings file
// holding the bridge PIN, the vault database) is that file under another name: every file tool
// refuses it as the file itself, while the person's own file with a second name stays open.
TEST_F(McpServiceWallsTest, AServiceFileUnderAnotherNameIsRefusedInEveryFileTool) {
  const fs::path settings = config_ / "lan_bridge.json";
  std::ofstream(settings) << R"({"pin": "246810"})";
  // The resolved path makes sure the hard link below is made to the database file itself, not to a
  // symbolic link on the way.
  const fs::path catalog = fs::canonical(api_.state().vault_dir / "catalog.db");
  // Unlike a symbolic link, a hard link has no target to resolve: its canonical path is the new
  // name inside the project. The refusal therefore has to rest on which file it is, not where it
  // lies.
  fs::create_hard_link(settings, root_ / "bridge-copy.txt");
  fs::create_hard_link(catalog, root_ / "links" / "notes.bin");
  // This gives a.txt two names as well, so a rule that simply refused files with several names
  // would fail the last check.
  fs::create_hard_link(root_ / "a.txt", root_ / "a-again.txt");
  const auto catalog_before = *base::read_file(catalog);
  for (const fs::path& linked : {root_ / "bridge-copy.txt", root_ / "links" / "notes.bin"}) {
    for (const char* tool : {"quendrial_read_file", "quendrial_write_file"}) {
      SCOPED_TRACE(linked.string() + " " + tool);
      auto [failed, text] = call(tool, {{"uri", "local://" + linked.string()}, {"content", "x"}});
      // The message is cut to 300 characters because a wrongly allowed read would print the whole
      // database.
      EXPECT_TRUE(failed) << text.substr(0, 300);
      EXPECT_NE(text.find("service's own"), std::string::npos) << text.substr(0, 300);
      EXPECT_EQ(text.find("246810"), std::string::npos);
      // SQLite database files begin with this text, so finding it would mean the catalogue's
      // content got out.
      EXPECT_EQ(text.find("SQLite format"), std::string::npos);
    }
  }
  // A write through either second name would land in the original file, so the originals are what
  // has to be compared.
  EXPECT_EQ(*base::read_file(settings), R"({"pin": "246810"})");
  EXPECT_EQ(*base::read_file(catalog), catalog_before);
  auto own = call("quendrial_read_file", {{"uri", "local://" + (root_ / "a-again.txt").string()}});
  EXPECT_FALSE(own.first) << own.second;
  EXPECT_NE(own.second.find("inside text"), std::string::npos) << own.second;
}

}  // namespace
}  // namespace varmello::daemon
