// The screen-capture routes through the service's router: a capture of a virtual X server's
// screen saved into the captures folder and found again as the latest image; saves.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/mount_namespace_test_support.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "testing/xvfb.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::string value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A virtual X screen to capture, and a home folder of its own.
struct CaptureDesk {
  varmello::testing::Xvfb xvfb;
  varmello::base::testing::TempDir home;
  ScopedEnv display{"DISPLAY", xvfb.display()};
  ScopedEnv home_env{"HOME", home.path().native()};
};

TEST(CaptureRoutes, CaptureOfTheXScreenIsSavedAndLatest) {
  if (!base::find_program("scrot")) GTEST_SKIP() << "scrot is not installed";
  CaptureDesk desk;
  ASSERT_FALSE(desk.xvfb.display().empty()) << "Xvfb did not start: " << desk.xvfb.failure();
  const auto& home = desk.home;
  testing::RouteHarness api{home.path() / "config"};

  auto none = api.get("/api/omberlayne/latest");
  EXPECT_EQ(none.status, 404u);
  EXPECT_EQ(error_of(none), "No recent Omberlayne capture found");
  auto displays = json_of(api.get("/api/omberlayne/displays"));
  ASSERT_GE(displays.size(), 1u);

  auto captured = api.post("/api/omberlayne/capture", json::object());
  ASSERT_EQ(captured.status, 200u) << captured.body;
  auto items = json_of(captured)["captures"];
  ASSERT_EQ(items.size(), 1u);
  const std::string name = items[0]["name"];
  EXPECT_TRUE(name.starts_with("omberlayne_") && name.ends_with("_d1.jpg")) << name;
  EXPECT_TRUE(std::string(items[0]["id"]).ends_with("_0"));
  const auto folder = home.path() / "Quendrial" / "Omberlayne";
  auto bytes = base::read_file(folder / name);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 2), "\xff\xd8");  // a JPEG
  auto latest = json_of(api.get("/api/omberlayne/latest"));
  EXPECT_EQ(latest["name"], name);
  EXPECT_EQ(latest["mime"], "image/jpeg");
  EXPECT_EQ(latest["data_url"], "data:image/jpeg;base64," + base::base64_encode(*bytes));
}

// A captures folder that is a link into the configuration folder takes no capture files.
TEST(CaptureRoutes, ACaptureIsNotWrittenThroughALinkedCapturesFolder) {
  if (!base::find_program("scrot")) GTEST_SKIP() << "scrot is not installed";
  CaptureDesk desk;
  ASSERT_FALSE(desk.xvfb.display().empty()) << "Xvfb did not start: " << desk.xvfb.failure();
  const auto& home = desk.home;
  const auto config = home.path() / "config";
  testing::RouteHarness api{config};
  const auto captures = home.path() / "Quendrial" / "Omberlayne";
  std::filesystem::create_directories(captures.parent_path());
  std::filesystem::create_symlink(config, captures);

  auto captured = api.post("/api/omberlayne/capture", json::object());
  EXPECT_EQ(captured.status, 403u) << captured.body;
  for (const auto& entry : std::filesystem::directory_iterator(config)) {
    EXPECT_FALSE(entry.path().filename().native().starts_with("omberlayne_")) << entry.path();
  }
}

TEST(CaptureRoutes, SaveWritesTheDecodedBytesAndKeepsEscapingNamesInTheFolder) {
  varmello::base::testing::TempDir home;
  ScopedEnv home_env("HOME", home.path().native());
  testing::RouteHarness api{home.path() / "config"};
  const auto target = home.path() / "out";
  auto saved =
      json_of(api.post("/api/omberlayne/save", {{"filename", "sub/shot.png"},
                                                {"base64_data", "data:image/png;base64,QUJD"},
                                                {"folder_path", "local://" + target.native()}}));
  EXPECT_EQ(saved["size_bytes"], 3);
  EXPECT_EQ(saved["saved_path"], (target / "shot.png").native());
  EXPECT_EQ(base::read_file(target / "shot.png").value_or(""), "ABC");

  auto into_captures =
      json_of(api.post("/api/omberlayne/save", {{"filename", ""}, {"base64_data", ""}}));
  EXPECT_EQ(into_captures["saved_path"],
            (home.path() / "Quendrial" / "Omberlayne" / "capture.png").native());
  EXPECT_EQ(json_of(api.get("/api/omberlayne/latest"))["name"], "capture.png");

  // A name that leads out is saved inside the folder: its folders dropped, or as "capture.png".
  const auto captures = home.path() / "Quendrial" / "Omberlayne";
  const struct {
    std::string filename;
    std::filesystem::path saved;
  } inside[] = {{"a..b.png", captures / "capture.png"},
                {"../escape.png", captures / "escape.png"},
                {"..", captures / "capture.png"}};
  for (const auto& c : inside) {
    auto answer =
        api.post("/api/omberlayne/save", {{"filename", c.filename}, {"base64_data", "QUJD"}});
    ASSERT_EQ(answer.status, 200u) << c.filename << ": " << answer.body;
    EXPECT_EQ(json_of(answer)["saved_path"], c.saved.native()) << c.filename;
    EXPECT_EQ(base::read_file(c.saved).value_or(""), "ABC") << c.filename;
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Quendrial" / "escape.png"));

  auto refused = api.post("/api/omberlayne/save", {{"filename", "x.png"}, {"base64_data", "QUJ"}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(error_of(refused), "Invalid base64 length");
}

// A save never lands among the service's own files: its configuration folder (settings, the
// signing store, keys) and its vault, named straight, through "..", or through a link.
// A home folder with the service's configuration folder in it, holding one of its stores.
struct ServiceHome {
  varmello::base::testing::TempDir home;
  ScopedEnv home_env{"HOME", home.path().native()};
  std::filesystem::path config = home.path() / "config";
  testing::RouteHarness api{config};
  std::filesystem::path store = config / "tessorin-store.json";
};

TEST(CaptureRoutes, SaveRefusesTheServicesOwnFolders) {
  ServiceHome service;
  auto& [home, home_env, config, api, store] = service;
  ASSERT_TRUE(base::write_file(store, "{}"));
  const auto link = home.path() / "pictures";
  std::filesystem::create_symlink(config, link);
  // A link among the service's files that leads out: the save would replace the link itself.
  ASSERT_TRUE(base::write_file(home.path() / "elsewhere.png", "mine"));
  std::filesystem::create_symlink(home.path() / "elsewhere.png", config / "outward.png");
  const std::string vault = api.state().vault_dir.native();
  const struct {
    std::string folder;
    std::string filename;
    std::filesystem::path written;
  } cases[] = {
      {config.native(), "tessorin-store.json", store},
      {"local://" + config.native(), "tessorin-store.json", store},
      {(home.path() / "out" / ".." / "config").native(), "tessorin-store.json", store},
      {link.native(), "tessorin-store.json", store},
      {vault, "catalog.db", api.state().vault_dir / "catalog.db"},
      {(config / "new-sub").native(), "x.png", config / "new-sub" / "x.png"},
      {config.native(), "outward.png", config / "outward.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto before = base::read_file(c.written);
    auto answer =
        api.post("/api/omberlayne/save",
                 {{"filename", c.filename}, {"base64_data", "QUJD"}, {"folder_path", c.folder}});
    EXPECT_EQ(answer.status, 403u) << answer.body;
    EXPECT_TRUE(error_of(answer).starts_with("A szolgáltatás saját mappájába nem menthető kép"))
        << answer.body;
    const auto after = base::read_file(c.written);
    EXPECT_EQ(after.has_value(), before.has_value());
    if (before && after) {
      EXPECT_EQ(*after, *before);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(config / "new-sub"));
  EXPECT_TRUE(std::filesystem::is_symlink(config / "outward.png"));
}

// Links planted where the captures folder is (the folder itself, or an image in it) lead a save
// without a folder of its own, or the latest image, no more into the service's files than a
// folder the page names does.
TEST(CaptureRoutes, LinksInTheCapturesFolderDoNotLeadIntoTheServicesFiles) {
  ServiceHome service;
  auto& [home, home_env, config, api, store] = service;
  ASSERT_TRUE(base::write_file(store, "{\"key\":\"secret\"}"));
  const auto captures = home.path() / "Quendrial" / "Omberlayne";

  // The captures folder itself a link to the configuration folder.
  std::filesystem::create_directories(captures.parent_path());
  std::filesystem::create_symlink(config, captures);
  auto saved = api.post("/api/omberlayne/save",
                        {{"filename", "tessorin-store.json"}, {"base64_data", "QUJD"}});
  EXPECT_EQ(saved.status, 403u) << saved.body;
  EXPECT_EQ(base::read_file(store).value_or(""), "{\"key\":\"secret\"}");

  // An image in it that is a link to one of the service's files, newer than the real capture.
  std::filesystem::remove(captures);
  std::filesystem::create_directories(captures);
  ASSERT_TRUE(base::write_file(captures / "shot.png", "PNG"));
  std::filesystem::last_write_time(captures / "shot.png",
                                   std::filesystem::file_time_type::clock::now() -
                                       std::chrono::hours(1));
  std::filesystem::create_symlink(store, captures / "zz.png");
  auto latest = api.get("/api/omberlayne/latest");
  ASSERT_EQ(latest.status, 200u) << latest.body;
  EXPECT_EQ(json_of(latest)["name"], "shot.png");
  EXPECT_EQ(json_of(latest)["data_url"], "data:image/png;base64," + base::base64_encode("PNG"));
  // Only the link: nothing is found.
  std::filesystem::remove(captures / "shot.png");
  EXPECT_EQ(api.get("/api/omberlayne/latest").status, 404u);
}

// The home folder that holds the configuration folder, mounted a second time elsewhere (a bind
// mount, an ostree system's "/sysroot"), shows the service's files under a canonical path that
// no folder path matches: a save there is still refused. The real program runs in a user and
// mount namespace of its own that has the second mount.
TEST(CaptureRoutes, SaveRefusesTheServicesOwnFoldersUnderASecondMountOfTheirHome) {
  varmello::base::testing::TempDir dir;
  const std::filesystem::path home = std::filesystem::canonical(dir.path()) / "home";
  const std::filesystem::path config = home / ".config" / "quendrial";
  const std::filesystem::path alias = std::filesystem::canonical(dir.path()) / "alias";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(alias);
  ASSERT_TRUE(base::write_file(config / "partners.json", "{}"));
  const std::filesystem::path unshare = "/usr/bin/unshare";
  if (!base::testing::exit_code_with_mounts({{home, alias}}, [] { return 0; }) ||
      !std::filesystem::exists(unshare)) {
    GTEST_SKIP() << "no user and mount namespace here";
  }
  const auto quoted = [](const std::filesystem::path& path) { return "'" + path.string() + "'"; };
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
  const auto save = [&](const std::filesystem::path& folder, const std::string& filename) {
    const json body = {{"filename", filename}, {"base64_data", "QUJD"}, {"folder_path", folder}};
    return testing::http_request(
        service.port(), "POST", "/api/omberlayne/save",
        {{"x-varmello-token", service.token()}, {"content-type", "application/json"}}, body.dump());
  };
  const std::filesystem::path own = alias / ".config" / "quendrial";
  for (const auto& [folder, filename] :
       {std::pair{own, "partners.json"}, std::pair{own / "new-sub", "x.png"}}) {
    SCOPED_TRACE(folder / filename);
    auto answer = save(folder, filename);
    EXPECT_EQ(answer.status, 403u) << answer.body;
  }
  EXPECT_EQ(base::read_file(config / "partners.json").value_or(""), "{}");
  EXPECT_FALSE(std::filesystem::exists(config / "new-sub"));
  // The user's own folder under the second mount is saved into as ever.
  auto mine = save(alias / "Pictures", "shot.png");
  EXPECT_EQ(mine.status, 200u) << mine.body;
  EXPECT_EQ(base::read_file(home / "Pictures" / "shot.png").value_or(""), "ABC");
}

}  // namespace
}  // namespace varmello::daemon
