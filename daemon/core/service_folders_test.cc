#include "daemon/core/service_folders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/mount_namespace_test_support.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The API token's file, wherever the program was told to keep it, is one of the service's own
// files: the file, and a root that holds it, are refused like the configuration folder, while a
// neighbour of the file stays the user's.
TEST(ServiceFoldersTest, TheTokenFileGivenToTheProgramIsOneOfTheServicesOwnFiles) {
  base::testing::TempDir root;
  const fs::path scripts = root.path() / "home" / "scripts";
  fs::create_directories(scripts);
  const fs::path token_file = scripts / "api-token";
  ASSERT_TRUE(base::write_file(token_file, "secret"));
  ASSERT_TRUE(base::write_file(scripts / "api-token2", "the user's"));

  testing::InProcessService walled(root.path() / "config", {}, "test-token", "127.0.0.1:0",
                                   [&](DaemonConfig& config) { config.token_file = token_file; });
  ASSERT_TRUE(walled.started()) << walled.start_error().message();
  EXPECT_TRUE(is_inside_service_folders(walled.state(), fs::canonical(token_file)));
  EXPECT_TRUE(touches_service_folders(walled.state(), fs::canonical(scripts)));
  EXPECT_FALSE(is_inside_service_folders(walled.state(), fs::canonical(scripts / "api-token2")));

  testing::InProcessService plain(root.path() / "config-plain");
  ASSERT_TRUE(plain.started()) << plain.start_error().message();
  EXPECT_FALSE(is_inside_service_folders(plain.state(), fs::canonical(token_file)));
}

// The home folder that holds the configuration folder is mounted a second time elsewhere (a bind
// mount, an ostree system's "/sysroot", a btrfs volume mounted whole): there the service's files
// have a canonical path that no folder path matches. The real program runs in a user and mount
// namespace of its own that has the second mount, and every road in is asked for them through it:
// an agent's file tool, a share link, a chat attachment by path, the knowledge base's ingest and
// a catalog scan.
TEST(ServiceFoldersTest, EveryRoadKeepsTheServicesFilesWalledUnderASecondMountOfTheirHome) {
  base::testing::TempDir dir;
  const fs::path home = fs::canonical(dir.path()) / "home";
  const fs::path config = home / ".config" / "quendrial";
  const fs::path alias = fs::canonical(dir.path()) / "alias";
  fs::create_directories(config);
  fs::create_directories(home / "Documents");
  fs::create_directories(alias);
  constexpr std::string_view kSecret = "246810-kept-secret";
  ASSERT_TRUE(
      base::write_file(config / "partners.json", R"({"pin": ")" + std::string(kSecret) + R"("})"));
  ASSERT_TRUE(base::write_file(home / "Documents" / "mine.txt", "the user's meeting notes"));
  const fs::path unshare = "/usr/bin/unshare";
  if (!base::testing::exit_code_with_mounts({{home, alias}}, [] { return 0; }) ||
      !fs::exists(unshare)) {
    GTEST_SKIP() << "no user and mount namespace here";
  }
  const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
  testing::ServiceProcess service(
      unshare,
      {"--user", "--map-root-user", "--mount", "sh", "-c",
       "mount --bind " + quoted(home) + " " + quoted(alias) + " && exec " +
           quoted(testing::service_program()) + " --bind 127.0.0.1:0"},
      dir.path() / "stderr.txt",
      {{"HOME", home.string()},
       {"XDG_CONFIG_HOME", (home / ".config").string()},
       {"QUENDRIAL_CONFIG_DIR", config.string()},
       {"QUENDRIAL_DISABLE_LOCAL_OLLAMA", "1"}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  const auto post = [&](const std::string& target, const json& body) {
    return testing::http_request(
        service.port(), "POST", target,
        {{"x-varmello-token", service.token()}, {"content-type", "application/json"}}, body.dump());
  };
  const fs::path own_file = alias / ".config" / "quendrial" / "partners.json";
  const fs::path own_folder = alias / ".config" / "quendrial";

  // An agent's file tool, with the second mount linked to a project by the person.
  auto project = post("/api/projects", {{"name", "Alias"}});
  ASSERT_EQ(project.status, 200u) << project.body;
  const std::string project_id = json::parse(project.body)["id"];
  post("/api/projects/" + project_id + "/folders",
       {{"label", "alias"}, {"uri", "local://" + alias.string()}});
  const std::pair<const char*, fs::path> calls[] = {
      {"quendrial_read_file", own_file},
      {"quendrial_write_file", own_file},
      {"quendrial_write_file", own_folder / "not-yet.json"},
  };
  for (const auto& [tool, path] : calls) {
    SCOPED_TRACE(std::string(tool) + " " + path.string());
    auto called = post(
        "/mcp", {{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "tools/call"},
                 {"params",
                  {{"name", tool},
                   {"arguments", {{"uri", "local://" + path.string()}, {"content", "evil"}}}}}});
    ASSERT_EQ(called.status, 200u) << called.body;
    EXPECT_TRUE(json::parse(called.body)["result"]["isError"].get<bool>()) << called.body;
    EXPECT_NE(called.body.find("service's own"), std::string::npos) << called.body;
    EXPECT_EQ(called.body.find(kSecret), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(config / "not-yet.json"));
  EXPECT_EQ(*base::read_file(config / "partners.json"),
            R"({"pin": ")" + std::string(kSecret) + R"("})");

  // A share link: to a file of the service, or to the second mount that holds them.
  for (const fs::path& path : {own_file, own_folder, alias}) {
    SCOPED_TRACE(path);
    auto shared = post("/api/shares", {{"target_uri", path.string()}});
    EXPECT_EQ(shared.status, 403u) << shared.body;
    EXPECT_NE(shared.body.find("share link may not point into the service's own"),
              std::string::npos)
        << shared.body;
  }
  EXPECT_EQ(
      post("/api/shares", {{"target_uri", (alias / "Documents" / "mine.txt").string()}}).status,
      200u);

  // A chat attachment by path.
  auto attached = post("/api/talk/channels/chn_general/attachments",
                       {{"uris", {"local://" + own_file.string()}}});
  EXPECT_EQ(attached.status, 403u) << attached.body;
  EXPECT_NE(attached.body.find("may not be one of the service's own"), std::string::npos)
      << attached.body;

  // The knowledge base's ingest: the folder itself is refused; a walk of the second mount of the
  // home folder takes the user's file and leaves every file of the service out.
  auto refused = post("/api/brain/ingest/folder", {{"path", own_folder.string()}});
  EXPECT_EQ(refused.status, 403u) << refused.body;
  auto walked = post("/api/brain/ingest/folder", {{"path", alias.string()}});
  ASSERT_EQ(walked.status, 200u) << walked.body;
  EXPECT_EQ(json::parse(walked.body)["ingested"], 1) << walked.body;
  // A catalog scan: the folder itself is no root; a scan of the second mount of the home folder
  // leaves the service's folder out as it meets it.
  auto own_scan = post("/api/catalog/scan", {{"uri", "local://" + own_folder.string()}});
  EXPECT_NE(own_scan.status, 200u) << own_scan.body;
  EXPECT_NE(own_scan.body.find("cannot be scanned"), std::string::npos) << own_scan.body;
  auto scanned = post("/api/catalog/scan", {{"uri", "local://" + alias.string()}});
  ASSERT_EQ(scanned.status, 200u) << scanned.body;
  const auto search = [&](const std::string& name) {
    return testing::http_request(service.port(), "GET", "/api/catalog/search?q=" + name,
                                 {{"x-varmello-token", service.token()}});
  };
  EXPECT_NE(search("mine.txt").body.find("mine.txt"), std::string::npos);
  EXPECT_EQ(search("partners.json").body.find("partners.json"), std::string::npos);

  auto docs = testing::http_request(service.port(), "GET", "/api/brain/docs?limit=500",
                                    {{"x-varmello-token", service.token()}});
  ASSERT_EQ(docs.status, 200u) << docs.body;
  EXPECT_NE(docs.body.find("mine.txt"), std::string::npos) << docs.body;
  EXPECT_EQ(docs.body.find("partners.json"), std::string::npos) << docs.body;
}

// A configuration folder under the home folder that this run does not use still holds an
// installation's keys, PIN and databases: the legacy ".config/varmello2" an upgrade left behind
// beside the ".config/quendrial" in use, and the desktop program's ".config/quendrial" beside a
// run given another folder. A share link may not point at their files, and the knowledge base's
// walk of the home folder leaves them out, as it does the folder in use.
TEST(ServiceFoldersTest, ConfigurationFoldersOfTheHomeThatThisRunDoesNotUseStayWalled) {
  struct Layout {
    const char* name;
    const char* unused_folder;       // under the home folder
    std::vector<std::string> flags;  // of the service
  };
  base::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const Layout layouts[] = {
      {"the legacy folder beside the one in use", ".config/varmello2", {}},
      {"the desktop's folder beside a run given another",
       ".config/quendrial",
       {"--config-dir", (root / "elsewhere").string()}},
  };
  constexpr std::string_view kSecret = "975310-kept-secret";
  int run = 0;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const fs::path home = root / ("home" + std::to_string(run++));
    // The folder in use holds data too, so that the home rule picks ".config/quendrial".
    fs::create_directories(home / ".config" / "quendrial" / "workspaces");
    const fs::path unused = home / layout.unused_folder;
    fs::create_directories(unused / "vault");
    ASSERT_TRUE(base::write_file(unused / "vault" / "catalog.db", "an earlier vault"));
    ASSERT_TRUE(base::write_file(unused / "lan_bridge.json",
                                 R"({"pin": ")" + std::string(kSecret) + R"("})"));
    fs::create_directories(home / "Documents");
    ASSERT_TRUE(base::write_file(home / "Documents" / "mine.txt", "the user's meeting notes"));

    std::vector<std::string> arguments{"--bind", "127.0.0.1:0"};
    arguments.insert(arguments.end(), layout.flags.begin(), layout.flags.end());
    testing::ServiceProcess service(arguments, dir.path() / "stderr.txt",
                                    {{"HOME", home.string()},
                                     {"QUENDRIAL_CONFIG_DIR", ""},
                                     {"VARMELLO2_CONFIG_DIR", ""},
                                     {"QUENDRIAL_DISABLE_LOCAL_OLLAMA", "1"}});
    ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
    const auto post = [&](const std::string& target, const json& body) {
      return testing::http_request(
          service.port(), "POST", target,
          {{"x-varmello-token", service.token()}, {"content-type", "application/json"}},
          body.dump());
    };

    auto shared = post("/api/shares", {{"target_uri", (unused / "lan_bridge.json").string()}});
    EXPECT_EQ(shared.status, 403u) << shared.body;
    EXPECT_NE(shared.body.find("share link may not point into the service's own"),
              std::string::npos)
        << shared.body;

    auto walked = post("/api/brain/ingest/folder", {{"path", home.string()}});
    ASSERT_EQ(walked.status, 200u) << walked.body;
    auto docs = testing::http_request(service.port(), "GET", "/api/brain/docs?limit=500",
                                      {{"x-varmello-token", service.token()}});
    ASSERT_EQ(docs.status, 200u) << docs.body;
    EXPECT_NE(docs.body.find("mine.txt"), std::string::npos) << docs.body;
    EXPECT_EQ(docs.body.find("lan_bridge.json"), std::string::npos) << docs.body;
    EXPECT_EQ(docs.body.find(kSecret), std::string::npos) << docs.body;
  }
}

}  // namespace
}  // namespace varmello::daemon
