// The updater through the service: an update end to end through the routes against an HTTPS
// release feed on loopback (openssl s_server with a test CA, custom network mode), and a stored
// AppImage that replaces the running service in place.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "auth/http_client.h"
#include "base/encoding.h"
#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "crypto/sha256.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/service_test_support.h"
#include "sync/config/sovereignty.h"
#include "testing/child_process.h"
#include "testing/test_certificate.h"
#include "updates/release_discovery.h"
#include "updates/update_records.h"
#include "updates/version_store.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using updates::find_staged_update_package;
using updates::kVersionMetaFile;
using updates::LocalRollbackVersionDto;
using updates::version_folder;

std::string hex_sha256(std::string_view bytes) { return base::hex_encode(crypto::sha256(bytes)); }

// A version of the store as a download or a backup leaves it: "Quendrial-<version>.AppImage"
// holding `build` and its record. Answers the package's path.
fs::path store_version(const fs::path& config, const std::string& version, const std::string& build,
                       std::uint64_t saved_at_ms) {
  const fs::path folder = version_folder(config, version);
  fs::create_directories(folder);
  const fs::path stored =
      folder / ("Quendrial-" + version.substr(version.starts_with('v')) + ".AppImage");
  EXPECT_TRUE(base::write_file(stored, build));
  const LocalRollbackVersionDto meta{.version = updates::sanitize_version_folder(version),
                                     .saved_at_ms = saved_at_ms,
                                     .size_bytes = build.size(),
                                     .kind = "appimage",
                                     .path = stored.string(),
                                     .asset_name = stored.filename().string(),
                                     .sha256 = hex_sha256(build)};
  EXPECT_TRUE(base::write_file(folder / kVersionMetaFile, base::json::to_json_pretty(meta)));
  return stored;
}

// An HTTPS feed on loopback: openssl s_server answering each file of its folder as a complete
// HTTP response.
class ReleaseFeed {
 public:
  explicit ReleaseFeed(const fs::path& dir) : dir_(dir / "feed") {
    fs::create_directories(dir_);
    auto issued = varmello::testing::issue_test_certificate(dir, "DNS:localhost,IP:127.0.0.1");
    if (!issued) throw std::runtime_error(issued.error().to_string());
    auto ca = base::read_file(issued->ca_pem);
    auth::add_test_root_certificate(*ca);
    server_ = std::make_unique<varmello::testing::ChildProcess>(std::vector<std::string>{
        "env", "-C", dir_.string(), "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
        issued->cert_pem.string(), "-key", issued->key_pem.string(), "-HTTP"});
    while (auto line = server_->read_line(std::chrono::seconds(20))) {
      if (line->starts_with("ACCEPT ")) {
        port_ = line->substr(line->rfind(':') + 1);
        break;
      }
    }
  }
  bool started() const { return !port_.empty(); }
  std::string url(std::string_view path) const {
    return "https://localhost:" + port_ + "/" + std::string(path);
  }
  void put(const std::string& name, std::string_view body, std::string_view type) {
    std::string response = "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(type) +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    response += body;
    ASSERT_TRUE(base::write_file(dir_ / name, response));
  }
  // An answer whose Content-Length promises more than the server sends before it closes.
  void put_cut_short(const std::string& name, std::string_view status_line, std::string_view body,
                     std::size_t announced) {
    std::string response = std::string(status_line) +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(announced) + "\r\n\r\n";
    response += body;
    ASSERT_TRUE(base::write_file(dir_ / name, response));
  }

 private:
  fs::path dir_;
  std::unique_ptr<varmello::testing::ChildProcess> server_;
  std::string port_;
};

class UpdateEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.started());
    ASSERT_TRUE(feed_.started());
    // The feed and the addresses are judged as for a user who has chosen.
    auto accepted = call("POST", "/api/terms/accept", json::object());
    ASSERT_EQ(accepted.status, 200u) << accepted.body;
    auto mode = call("PUT", "/api/network/sovereignty",
                     {{"mode", "custom_self_hosted"}, {"updates_url", feed_.url("releases.json")}});
    ASSERT_EQ(mode.status, 200u) << mode.body;
  }
  testing::HttpReply call(const std::string& method, const std::string& target,
                          const json& body = nullptr) {
    std::map<std::string, std::string> headers = {{"x-varmello-token", service_.token()}};
    std::string text;
    if (!body.is_null()) {
      headers["content-type"] = "application/json";
      text = body.dump();
    }
    return testing::http_request(service_.port(), method, target, headers, text);
  }
  static json body_of(const testing::HttpReply& reply) {
    return json::parse(reply.body, nullptr, false);
  }
  void publish(const std::string& package, const std::string& listed_digest) {
    feed_.put("Quendrial-2.33.0.AppImage", package, "application/octet-stream");
    const json releases =
        json::array({{{"tag_name", "v2.33.0"},
                      {"draft", false},
                      {"assets",
                       {{{"name", "Quendrial-2.33.0.AppImage"},
                         {"browser_download_url", feed_.url("Quendrial-2.33.0.AppImage")},
                         {"size", package.size()},
                         {"digest", "sha256:" + listed_digest}}}}}});
    feed_.put("releases.json", releases.dump(), "application/json");
  }

  // Publishes `package` as v2.33.0 with its right digest and installs it at once.
  testing::HttpReply publish_and_install(const std::string& package) {
    publish(package, hex_sha256(package));
    EXPECT_EQ(call("POST", "/api/updates/check").status, 200u);
    return call("POST", "/api/updates/install",
                {{"download_url", feed_.url("Quendrial-2.33.0.AppImage")}, {"tag", "v2.33.0"}});
  }

  // The program runs as the AppImage `running.AppImage` holding `build` (APPIMAGE names it).
  fs::path run_as_appimage(const std::string& build) {
    const fs::path running = dir_.path() / "running.AppImage";
    EXPECT_TRUE(base::write_file(running, build));
    fs::permissions(running, fs::perms(0755));
    ::setenv("APPIMAGE", running.c_str(), 1);
    return running;
  }

  base::testing::TempDir dir_;
  ReleaseFeed feed_{dir_.path()};
  testing::InProcessService service_{dir_.path() / "config"};
  fs::path config_dir() const { return dir_.path() / "config"; }
};

TEST_F(UpdateEndToEndTest, CheckRefuseStageApplyAndRollBack) {
  // A running "AppImage": a script that notes it was started.
  const fs::path running = dir_.path() / "running.AppImage";
  const fs::path started_marker = dir_.path() / "started";
  ASSERT_TRUE(base::write_file(running, "#!/bin/sh\necho old > " + started_marker.string() + "\n"));
  fs::permissions(running, fs::perms(0755));
  ::setenv("APPIMAGE", running.c_str(), 1);
  ASSERT_EQ(call("PUT", "/api/updates/prefs", {{"keep_rollback_count", 2}}).status, 200u);

  const std::string package =
      "#!/bin/sh\necho new > " + started_marker.string() + "\n" + std::string(300'000, '#') + "\n";
  publish(package, std::string(64, 'b'));  // the feed lists a wrong digest first
  auto checked = call("POST", "/api/updates/check");
  ASSERT_EQ(checked.status, 200u) << checked.body;
  const json status = body_of(checked);
  EXPECT_EQ(status["repo"], "custom-sovereign");
  EXPECT_EQ(status["latest_version"], "v2.33.0");
  EXPECT_TRUE(status["update_available"]) << status;

  const json install = {{"download_url", feed_.url("Quendrial-2.33.0.AppImage")},
                        {"tag", "v2.33.0"},
                        {"stage_only", true}};
  auto refused = call("POST", "/api/updates/install", install);
  EXPECT_EQ(refused.status, 502u);
  EXPECT_EQ(body_of(refused)["error"],
            "SHA-256 checksum mismatch for Quendrial-2.33.0.AppImage "
            "(expected " +
                std::string(64, 'b') + ", got " + hex_sha256(package) + ")");
  const json failed = body_of(call("GET", "/api/updates/progress"));
  EXPECT_EQ(failed["phase"], "error");
  EXPECT_EQ(failed["total_bytes"], package.size());
  EXPECT_EQ(failed["downloaded_bytes"], package.size());
  EXPECT_FALSE(find_staged_update_package(config_dir(), "v2.33.0"));

  publish(package, hex_sha256(package));
  ASSERT_EQ(call("POST", "/api/updates/check").status, 200u);
  auto staged = call("POST", "/api/updates/install", install);
  ASSERT_EQ(staged.status, 200u) << staged.body;
  EXPECT_EQ(body_of(staged)["mode"], "staged_ready");
  EXPECT_EQ(body_of(call("GET", "/api/updates/status"))["staged_version"], "v2.33.0");
  EXPECT_EQ(body_of(call("GET", "/api/updates/progress"))["phase"], "ready");

  // Apply: the staged package replaces the running AppImage and starts.
  auto applied = call("POST", "/api/updates/apply-staged");
  ASSERT_EQ(applied.status, 200u) << applied.body;
  EXPECT_EQ(body_of(applied)["mode"], "in_place_appimage");
  EXPECT_EQ(*base::read_file(running), package);
  EXPECT_TRUE(base::testing::eventually([&] {
    auto marker = base::read_file(started_marker);
    return marker && *marker == "new\n";
  }));

  // Backups (the running AppImage) and the staged version count against the kept number.
  ASSERT_EQ(call("POST", "/api/updates/backup-current").status, 200u);
  const json rollbacks = body_of(call("GET", "/api/updates/rollbacks"));
  ASSERT_EQ(rollbacks.size(), 2u) << rollbacks;
  EXPECT_EQ(rollbacks[0]["version"], "v2.32.0");
  EXPECT_EQ(call("DELETE", "/api/updates/rollbacks/2.33.0").body, R"({"ok":true})");
  EXPECT_EQ(call("DELETE", "/api/updates/rollbacks/2.33.0").body, R"({"ok":false})");
  ::unsetenv("APPIMAGE");
}

// A rollback name that is no version (dots, in any spelling, or blanks) is refused: the folder
// name it would be turned into is the running version's, whose backup would be deleted.
TEST_F(UpdateEndToEndTest, ARollbackNamedByDotsIsRefusedAndTheRunningBackupStays) {
  const fs::path backup =
      store_version(config_dir(), "v" + std::string(updates::kAppVersion), "#!/bin/sh\n", 1);
  const std::string text = "Nem verziónév, egyik tárolt verzió sem törlődik: ";
  const std::pair<std::string, std::string> cases[] = {
      {"%2e%2e", ".."}, {"%2E%2E", ".."},   {".", "."},   {"%2e", "."},
      {"...", "..."},   {"%20.%20", " . "}, {"%20", " "}, {"%2e%2e%2e%2e", "...."},
  };
  for (const auto& [spelled, decoded] : cases) {
    SCOPED_TRACE(spelled);
    auto refused = call("DELETE", "/api/updates/rollbacks/" + spelled);
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_EQ(body_of(refused).value("error", ""),
              text + decoded + " (Not a version name; no stored version is deleted.)");
    EXPECT_TRUE(fs::exists(backup));
  }
  // ".." as a path segment never reaches the route as a version either.
  auto dots = call("DELETE", "/api/updates/rollbacks/..");
  EXPECT_NE(body_of(dots).value("ok", false), true) << dots.body;
  EXPECT_TRUE(fs::exists(backup));
  // Nor does a rollback to such a name run the running version's copy.
  auto rollback = call("POST", "/api/updates/rollback", {{"version", ".."}});
  EXPECT_EQ(rollback.status, 404u) << rollback.body;
  EXPECT_EQ(body_of(rollback).value("error", ""),
            "Nincs helyi biztonsági mentés ehhez a verzióhoz: ..");
  EXPECT_TRUE(fs::exists(backup));
  // The version itself is deleted as before.
  EXPECT_EQ(call("DELETE", "/api/updates/rollbacks/" + std::string(updates::kAppVersion)).body,
            R"({"ok":true})");
  EXPECT_FALSE(fs::exists(backup));
}

// No backup, no update: an install whose backup of the running version fails is refused and
// leaves the running program as it was; staging, which installs nothing, still goes ahead.
TEST_F(UpdateEndToEndTest, AnInstallWhoseBackupFailsIsRefused) {
  const fs::path running = dir_.path() / "running.AppImage";
  const std::string old_program = "#!/bin/sh\nexit 0\n";
  ASSERT_TRUE(base::write_file(running, old_program));
  fs::permissions(running, fs::perms(0755));
  ::setenv("APPIMAGE", running.c_str(), 1);
  // A file where the backup's folder belongs.
  fs::create_directories(config_dir() / "versions");
  ASSERT_TRUE(base::write_file(config_dir() / "versions" / "v2.32.0", "x"));
  const std::string package = "#!/bin/sh\nexit 0\n" + std::string(1000, '#') + "\n";
  publish(package, hex_sha256(package));
  ASSERT_EQ(call("POST", "/api/updates/check").status, 200u);
  json install = {{"download_url", feed_.url("Quendrial-2.33.0.AppImage")}, {"tag", "v2.33.0"}};

  auto refused = call("POST", "/api/updates/install", install);
  EXPECT_EQ(refused.status, 500u) << refused.body;
  EXPECT_TRUE(body_of(refused)["error"].get<std::string>().starts_with(
      "Backup of the running version failed; the update was not installed: "))
      << refused.body;
  EXPECT_EQ(body_of(call("GET", "/api/updates/progress"))["phase"], "error");

  install["stage_only"] = true;
  auto staged = call("POST", "/api/updates/install", install);
  ASSERT_EQ(staged.status, 200u) << staged.body;
  auto applied = call("POST", "/api/updates/apply-staged");
  EXPECT_EQ(applied.status, 500u) << applied.body;
  EXPECT_TRUE(body_of(applied)["error"].get<std::string>().starts_with("Backup of the running"))
      << applied.body;
  EXPECT_EQ(*base::read_file(running), old_program);
  ::unsetenv("APPIMAGE");
}

// A package that no digest vouches for (none in the feed, no "checksums.txt" beside it) is
// neither stored nor run; a "checksums.txt" listing it lets it through.
TEST_F(UpdateEndToEndTest, APackageWithoutAnyDigestIsRefused) {
  const std::string package = "#!/bin/sh\nexit 0\n" + std::string(1000, '#') + "\n";
  feed_.put("Quendrial-2.33.0.AppImage", package, "application/octet-stream");
  const json install = {{"download_url", feed_.url("Quendrial-2.33.0.AppImage")},
                        {"tag", "v2.33.0"},
                        {"stage_only", true}};
  auto refused = call("POST", "/api/updates/install", install);
  EXPECT_EQ(refused.status, 502u) << refused.body;
  EXPECT_EQ(body_of(refused)["error"],
            "No SHA-256 checksum is published for Quendrial-2.33.0.AppImage; the package was not "
            "stored");
  EXPECT_EQ(body_of(call("GET", "/api/updates/progress"))["phase"], "error");
  EXPECT_FALSE(find_staged_update_package(config_dir(), "v2.33.0"));
  EXPECT_FALSE(fs::exists(version_folder(config_dir(), "v2.33.0") / "Quendrial-2.33.0.AppImage"));

  feed_.put("checksums.txt", hex_sha256(package) + "  Quendrial-2.33.0.AppImage\n", "text/plain");
  auto staged = call("POST", "/api/updates/install", install);
  ASSERT_EQ(staged.status, 200u) << staged.body;
  EXPECT_EQ(body_of(staged)["mode"], "staged_ready");
  EXPECT_TRUE(find_staged_update_package(config_dir(), "v2.33.0"));
}

// A release feed over its bound is not read into the service: the check records an error and
// offers no release; the same feed within the bound is read.
TEST_F(UpdateEndToEndTest, AFeedOverItsBoundOffersNothing) {
  const auto feed_with_notes = [](std::size_t notes) {
    return json::array({{{"tag_name", "v2.33.0"},
                         {"draft", false},
                         {"body", std::string(notes, 'n')},
                         {"assets", json::array()}}})
        .dump();
  };
  feed_.put("releases.json", feed_with_notes(updates::kReleaseFeedMaxBytes), "application/json");
  const json over = body_of(call("POST", "/api/updates/check"));
  EXPECT_FALSE(over.value("update_available", false)) << over.dump().substr(0, 400);
  EXPECT_NE(over.value("last_error", std::string()), "") << over.dump().substr(0, 400);

  feed_.put("releases.json", feed_with_notes(1000), "application/json");
  const json within = body_of(call("POST", "/api/updates/check"));
  EXPECT_EQ(within["latest_version"], "v2.33.0") << within.dump().substr(0, 400);
}

// A package staged for a tag is used only while it is the one the release lists: once the
// release lists another digest, the package is downloaded and checked again.
TEST_F(UpdateEndToEndTest, AStagedPackageTheReleaseNoLongerListsIsFetchedAgain) {
  const std::string first = "#!/bin/sh\nexit 0\n# first build\n";
  const std::string second = "#!/bin/sh\nexit 0\n# second build\n";
  const json install = {{"download_url", feed_.url("Quendrial-2.33.0.AppImage")},
                        {"tag", "v2.33.0"},
                        {"stage_only", true}};
  publish(first, hex_sha256(first));
  ASSERT_EQ(call("POST", "/api/updates/check").status, 200u);
  auto staged = call("POST", "/api/updates/install", install);
  ASSERT_EQ(staged.status, 200u) << staged.body;
  auto again = call("POST", "/api/updates/install", install);
  EXPECT_EQ(body_of(again)["detail"], "A frissítés már elő van készítve.");

  publish(second, hex_sha256(second));
  ASSERT_EQ(call("POST", "/api/updates/check").status, 200u);
  auto refreshed = call("POST", "/api/updates/install", install);
  ASSERT_EQ(refreshed.status, 200u) << refreshed.body;
  EXPECT_EQ(body_of(refreshed)["detail"],
            "A frissítés letöltve és ellenőrizve — kattints az újraindításra!");
  auto found = find_staged_update_package(config_dir(), "v2.33.0");
  ASSERT_TRUE(found);
  EXPECT_EQ(*base::read_file(found->path), second);
  EXPECT_EQ(found->sha256, hex_sha256(second));
}

// A package whose write fails part-way (the file size limit stands in for a full disk) is
// answered as a failed write and leaves nothing of itself in the version folder.
TEST_F(UpdateEndToEndTest, APackageCutShortLeavesNoPartialFile) {
  const std::string package = "#!/bin/sh\nexit 0\n" + std::string(512u << 10, '#') + "\n";
  const json install = {{"download_url", feed_.url("Quendrial-2.33.0.AppImage")},
                        {"tag", "v2.33.0"},
                        {"stage_only", true}};
  publish(package, hex_sha256(package));
  ASSERT_EQ(call("POST", "/api/updates/check").status, 200u);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited{256u << 10, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto failed = call("POST", "/api/updates/install", install);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(failed.status, 500u) << failed.body;
  EXPECT_TRUE(body_of(failed)["error"].get<std::string>().starts_with("Write failed: "))
      << failed.body;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(version_folder(config_dir(), "v2.33.0"))) {
    left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{});

  auto staged = call("POST", "/api/updates/install", install);
  ASSERT_EQ(staged.status, 200u) << staged.body;
  EXPECT_EQ(*base::read_file(find_staged_update_package(config_dir(), "v2.33.0")->path), package);
}

// A package whose body breaks off after a success status is a failed read and nothing is
// stored; the same break after an error status is reported as that status.
TEST_F(UpdateEndToEndTest, APackageCutOffInTransitIsAFailedRead) {
  struct Case {
    std::string_view status_line;
    std::string_view error_start;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK", "Read failed: "},
      {"HTTP/1.0 404 Not Found", "Release asset download returned HTTP 404"},
  };
  const json install = {{"download_url", feed_.url("Quendrial-2.33.0.AppImage")},
                        {"tag", "v2.33.0"},
                        {"stage_only", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_line);
    feed_.put_cut_short("Quendrial-2.33.0.AppImage", c.status_line, "#!/bin/sh\nexit 0\n", 4096);
    auto failed = call("POST", "/api/updates/install", install);
    EXPECT_EQ(failed.status, 502u) << failed.body;
    const std::string error = body_of(failed).value("error", std::string());
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_EQ(body_of(call("GET", "/api/updates/progress"))["phase"], "error");
    EXPECT_FALSE(find_staged_update_package(config_dir(), "v2.33.0"));
  }
}

TEST_F(UpdateEndToEndTest, AddressesOffTheAllowListAreRefusedBeforeAnyFile) {
  auto refused =
      call("POST", "/api/updates/install", {{"download_url", "https://example.org/evil.AppImage"}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(body_of(refused)["error"],
            "Only HTTPS official Quendrial/EU Veyrholt or configured enterprise sovereign update "
            "URLs are permitted");
  EXPECT_FALSE(fs::exists(config_dir() / "versions"));
  auto plain =
      call("POST", "/api/updates/install", {{"download_url", "http://localhost:1/x.AppImage"}});
  EXPECT_EQ(plain.status, 400u);
}

// Once an update has replaced the running AppImage's file in place (and the running copy goes
// on until the next start), that file holds the new version: a backup of "the running version"
// then keeps the copy taken before the update instead of storing the new program under the
// running version's name, and a rollback to the running version restores that copy.
TEST_F(UpdateEndToEndTest, ABackupAfterAnInPlaceUpdateKeepsTheVersionThatRuns) {
  const std::string running_build = "#!/bin/sh\nexit 0\n# 2.32.0\n";
  const fs::path running = run_as_appimage(running_build);
  const std::string package = "#!/bin/sh\nexit 0\n# 2.33.0\n";
  auto installed = publish_and_install(package);
  ASSERT_EQ(installed.status, 200u) << installed.body;
  ASSERT_EQ(body_of(installed)["mode"], "in_place_appimage");
  ASSERT_EQ(*base::read_file(running), package);

  auto backup = call("POST", "/api/updates/backup-current");
  EXPECT_EQ(backup.status, 200u) << backup.body;
  auto kept = find_staged_update_package(config_dir(), updates::kAppVersion);
  ASSERT_TRUE(kept);
  EXPECT_EQ(base::read_file(kept->path).value_or(""), running_build);
  EXPECT_EQ(kept->sha256, hex_sha256(running_build));
  EXPECT_EQ(body_of(backup)["sha256"], hex_sha256(running_build));

  auto rolled_back = call("POST", "/api/updates/rollback", {{"version", updates::kAppVersion}});
  ASSERT_EQ(rolled_back.status, 200u) << rolled_back.body;
  EXPECT_EQ(*base::read_file(running), running_build);
  ::unsetenv("APPIMAGE");
}

// A stage is ready only with its record: a package whose "meta.json" cannot be written (a
// folder in its place) would not be found by apply-staged, so the stage fails with the
// write's error instead of answering it ready.
// The new AppImage is copied beside the running one before it is renamed over it; a link that
// stands at the name of that copy is replaced, never written through to the file it points to.
TEST_F(UpdateEndToEndTest, AnInPlaceUpdateNeverWritesThroughALinkBesideTheAppImage) {
  const fs::path running = run_as_appimage("#!/bin/sh\nexit 0\n# 2.32.0\n");
  const fs::path victim = dir_.path() / "notes.txt";
  ASSERT_TRUE(base::write_file(victim, "the user's notes"));
  fs::permissions(victim, fs::perms(0600));
  fs::create_symlink(victim, running.string() + ".new." + std::to_string(::getpid()));
  const std::string package = "#!/bin/sh\nexit 0\n# 2.33.0\n";
  auto installed = publish_and_install(package);
  ASSERT_EQ(installed.status, 200u) << installed.body;
  EXPECT_EQ(body_of(installed)["mode"], "in_place_appimage");
  EXPECT_EQ(base::read_file(victim).value_or(""), "the user's notes");
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(running)));
  EXPECT_EQ(base::read_file(running).value_or(""), package);
  EXPECT_EQ(fs::status(running).permissions() & fs::perms(0777), fs::perms(0755));
}

TEST_F(UpdateEndToEndTest, AStageWhoseRecordCannotBeWrittenIsAFailure) {
  const std::string package = "#!/bin/sh\nexit 0\n# 2.33.0\n";
  publish(package, hex_sha256(package));
  ASSERT_EQ(call("POST", "/api/updates/check").status, 200u);
  fs::create_directories(version_folder(config_dir(), "v2.33.0") / kVersionMetaFile / "in-the-way");
  auto staged = call("POST", "/api/updates/install",
                     {{"download_url", feed_.url("Quendrial-2.33.0.AppImage")},
                      {"tag", "v2.33.0"},
                      {"stage_only", true}});
  EXPECT_EQ(staged.status, 500u) << staged.body;
  EXPECT_TRUE(body_of(staged).value("error", std::string()).starts_with("Write failed: "))
      << staged.body;
  EXPECT_EQ(body_of(call("GET", "/api/updates/progress"))["phase"], "error");
  EXPECT_FALSE(find_staged_update_package(config_dir(), "v2.33.0"));
}

// Pruning after a staged download keeps as many versions as the preferences say; while the
// preferences cannot be read (a folder in the file's place stands in for a read that fails),
// nothing is pruned, since the count the user chose may be larger than the default.
TEST_F(UpdateEndToEndTest, UnreadablePreferencesPruneNoStoredVersion) {
  std::vector<fs::path> older;
  for (int minor = 1; minor <= 4; ++minor) {
    const std::string version = "v2.2" + std::to_string(minor) + ".0";
    const std::string build = "#!/bin/sh\nexit 0\n# " + version + "\n";
    older.push_back(store_version(config_dir(), version, build, static_cast<std::uint64_t>(minor))
                        .parent_path());
  }
  fs::create_directories(config_dir() / "update_prefs.json");
  const std::string package = "#!/bin/sh\nexit 0\n# 2.33.0\n";
  publish(package, hex_sha256(package));
  ASSERT_EQ(call("POST", "/api/updates/check").status, 200u);
  auto staged = call("POST", "/api/updates/install",
                     {{"download_url", feed_.url("Quendrial-2.33.0.AppImage")},
                      {"tag", "v2.33.0"},
                      {"stage_only", true}});
  ASSERT_EQ(staged.status, 200u) << staged.body;
  EXPECT_TRUE(find_staged_update_package(config_dir(), "v2.33.0"));
  for (const fs::path& folder : older) EXPECT_TRUE(fs::exists(folder)) << folder;
}

}  // namespace
}  // namespace varmello::daemon

namespace varmello::daemon {
namespace {

// Until the terms are accepted the service is in the local-only mode: a check, and an
// apply-staged that checks first, ask no release feed, whatever mode the saved profile names
// (here a self-hosted feed on this machine, which the egress guard itself would let through).
TEST(UpdateCheckModeTest, NoFeedIsAskedBeforeTheTermsAreAccepted) {
  base::testing::TempDir dir;
  ReleaseFeed feed(dir.path());
  ASSERT_TRUE(feed.started());
  const json releases =
      json::array({{{"tag_name", "v2.33.0"}, {"draft", false}, {"assets", json::array()}}});
  feed.put("releases.json", releases.dump(), "application/json");
  const fs::path config = dir.path() / "config";
  sync::NetworkSovereigntyProfile profile;
  profile.mode = sync::NetworkSovereigntyMode::CustomSelfHosted;
  profile.updates_url = feed.url("releases.json");
  ASSERT_TRUE(sync::save_network_sovereignty_profile(config, profile));
  testing::InProcessService service(config);
  ASSERT_TRUE(service.started());
  auto call = [&](const std::string& method, const std::string& target) {
    return testing::http_request(service.port(), method, target,
                                 {{"x-varmello-token", service.token()}}, "");
  };

  const json before = json::parse(call("POST", "/api/updates/check").body);
  EXPECT_EQ(before["repo"], "local_only") << before;
  EXPECT_EQ(before["last_error"], "Offline / Local-only network mode active");
  EXPECT_EQ(before["releases"], json::array());
  auto apply = call("POST", "/api/updates/apply-staged");
  EXPECT_EQ(apply.status, 404u) << apply.body;
  EXPECT_EQ(json::parse(call("GET", "/api/updates/status").body)["repo"], "local_only");

  ASSERT_EQ(testing::http_request(
                service.port(), "POST", "/api/terms/accept",
                {{"x-varmello-token", service.token()}, {"content-type", "application/json"}}, "{}")
                .status,
            200u);
  const json after = json::parse(call("POST", "/api/updates/check").body);
  EXPECT_EQ(after["repo"], "custom-sovereign") << after;
  EXPECT_EQ(after["latest_version"], "v2.33.0");
}

// A rollback puts an older AppImage in place of the running one: the running version is kept
// in the store first, and a rollback that cannot keep it leaves the running program alone.
TEST(RollbackTest, ARollbackKeepsTheRunningVersionItReplaces) {
  base::testing::TempDir dir;
  const fs::path config = dir.path() / "config";
  testing::InProcessService service(config);
  ASSERT_TRUE(service.started());
  const std::string running_build = "#!/bin/sh\nexit 0\n# the running build\n";
  const fs::path running = dir.path() / "running.AppImage";
  ASSERT_TRUE(base::write_file(running, running_build));
  fs::permissions(running, fs::perms(0755));
  ::setenv("APPIMAGE", running.c_str(), 1);

  const std::string older = "#!/bin/sh\nexit 0\n# 2.31.0\n";
  store_version(config, "2.31.0", older, 1);
  auto roll_back = [&] {
    return testing::http_request(
        service.port(), "POST", "/api/updates/rollback",
        {{"x-varmello-token", service.token()}, {"content-type", "application/json"}},
        R"({"version":"2.31.0"})");
  };

  // The running version's folder is taken by a file: no copy of it can be kept.
  const fs::path running_folder = version_folder(config, updates::kAppVersion);
  ASSERT_TRUE(base::write_file(running_folder, "in the way"));
  auto refused = roll_back();
  EXPECT_EQ(refused.status, 500u) << refused.body;
  EXPECT_TRUE(json::parse(refused.body)
                  .value("error", std::string())
                  .starts_with("A futó verzió nem menthető el, a visszaállítás elmaradt: "))
      << refused.body;
  EXPECT_EQ(base::read_file(running).value_or(""), running_build);

  fs::remove(running_folder);
  auto applied = roll_back();
  ASSERT_EQ(applied.status, 200u) << applied.body;
  EXPECT_EQ(json::parse(applied.body)["mode"], "in_place_appimage");
  EXPECT_EQ(base::read_file(running).value_or(""), older);
  auto kept = find_staged_update_package(config, updates::kAppVersion);
  ASSERT_TRUE(kept) << "the running version was not kept";
  EXPECT_EQ(base::read_file(kept->path).value_or(""), running_build);
  EXPECT_EQ(kept->sha256, hex_sha256(running_build));
  ::unsetenv("APPIMAGE");
}

// The port the process announces in its second "listening on" line (the program that replaced
// it in the same process), or 0 when none came.
std::uint16_t port_listening_again(testing::ServiceProcess& service) {
  constexpr std::string_view kListening = "listening on http://127.0.0.1:";
  std::string port;
  const bool again = base::testing::eventually(
      [&] {
        const std::string out = service.stdout_text();
        const auto first = out.find(kListening);
        const auto second = first == std::string::npos ? first : out.find(kListening, first + 1);
        if (second == std::string::npos) return false;
        const auto start = second + kListening.size();
        port = out.substr(start, out.find_first_not_of("0123456789", start) - start);
        return !port.empty();
      },
      std::chrono::seconds(30));
  return again ? static_cast<std::uint16_t>(std::stoi(port)) : 0;
}

// An AppImage replaced in place while the service runs: the running copy answers, stops
// gracefully and the new file runs in its place (same process), taking over the configuration
// folder's lock; there are never two copies on one folder.
TEST(ProgramReplacementTest, TheNewAppImageTakesOverTheRunningServiceInItsPlace) {
  base::testing::TempDir dir;
  const fs::path config = dir.path() / "config";
  const std::string package = "#!/bin/sh\nexec '" + testing::service_program().string() +
                              "' --bind 127.0.0.1:0 --config-dir '" + config.string() +
                              "' --token second-token --isolated\n";
  store_version(config, "9.9.9", package, 1);
  const fs::path running = dir.path() / "Quendrial.AppImage";
  ASSERT_TRUE(base::write_file(running, "old"));

  testing::ServiceProcess service({"--bind", "127.0.0.1:0", "--config-dir", config.string(),
                                   "--token", "first-token", "--isolated"},
                                  dir.path() / "stderr.txt", {{"APPIMAGE", running.string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  auto applied = testing::http_request(
      service.port(), "POST", "/api/updates/rollback",
      {{"x-varmello-token", "first-token"}, {"content-type", "application/json"}},
      R"({"version":"9.9.9"})");
  ASSERT_EQ(applied.status, 200u) << applied.body;
  EXPECT_EQ(json::parse(applied.body)["mode"], "in_place_appimage");
  EXPECT_EQ(*base::read_file(running), package);

  // The same process, now the new program, listens again with its own token.
  const std::uint16_t port = port_listening_again(service);
  ASSERT_NE(port, 0) << service.stdout_text() << service.stderr_text();
  auto health = testing::http_request(port, "GET", "/api/updates/status",
                                      {{"x-varmello-token", "second-token"}});
  EXPECT_EQ(health.status, 200u) << health.body;
  EXPECT_FALSE(service.wait_exit(std::chrono::milliseconds(0)));  // still the one process
}

// The new program is started with the command line the service was started with: without it a
// service started on another configuration folder, address or token file came back on the
// defaults, an empty vault in the home folder and a token no client knew.
TEST(ProgramReplacementTest, TheNewProgramGetsTheServicesCommandLine) {
  base::testing::TempDir dir;
  const fs::path config = dir.path() / "config";
  const fs::path recorded = dir.path() / "arguments";
  const std::string package = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + recorded.string() +
                              "'\nexec '" + testing::service_program().string() + "' \"$@\"\n";
  store_version(config, "9.9.9", package, 1);
  const fs::path running = dir.path() / "Quendrial.AppImage";
  ASSERT_TRUE(base::write_file(running, "old"));

  const std::vector<std::string> arguments = {"--bind",        "127.0.0.1:0", "--config-dir",
                                              config.string(), "--token",     "first-token",
                                              "--isolated"};
  testing::ServiceProcess service(arguments, dir.path() / "stderr.txt",
                                  {{"APPIMAGE", running.string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  auto applied = testing::http_request(
      service.port(), "POST", "/api/updates/rollback",
      {{"x-varmello-token", "first-token"}, {"content-type", "application/json"}},
      R"({"version":"9.9.9"})");
  ASSERT_EQ(applied.status, 200u) << applied.body;

  const std::uint16_t port = port_listening_again(service);
  ASSERT_NE(port, 0) << service.stdout_text() << service.stderr_text();
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + "\n";
  EXPECT_EQ(base::read_file(recorded).value_or(""), expected);
  // The same folder and token: the new program answers the token the old one was given.
  auto status = testing::http_request(port, "GET", "/api/updates/status",
                                      {{"x-varmello-token", "first-token"}});
  EXPECT_EQ(status.status, 200u) << status.body;
  EXPECT_FALSE(service.wait_exit(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace varmello::daemon
