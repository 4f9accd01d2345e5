// The share-link routes and the public page: handler tests through the route table, and the
// real service for the download cap under 50 parallel downloads and for streaming.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "base/file_io.h"
#include "base/file_swap_test_support.h"
#include "base/page_language_test_support.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "daemon/shares/share_misses.h"
#include "daemon/shares/share_page.h"
#include "vault/shares/share_links.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::error_of;
using testing::json_of;

class ShareRoutesTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path path = files_.path() / name;
    EXPECT_TRUE(base::write_file(path, content));
    return path;
  }
  json share(const json& body) {
    auto response = api_.post("/api/shares", body);
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }
  http::Response fetch(const json& link, const std::string& query = "") {
    return api_.get("/s/" + link["slug"].get<std::string>() + query);
  }
  static std::string body_of(const http::Response& response) {
    if (!response.source) return response.body;
    std::string out;
    char buffer[65536];
    for (;;) {
      auto got = response.source->read(buffer);
      if (!got || *got == 0) break;
      out.append(buffer, *got);
    }
    return out;
  }
  static void expect_safety_headers(const http::Response& response) {
    EXPECT_EQ(response.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(response.header("content-security-policy"), kShareContentSecurityPolicy);
  }

  varmello::base::testing::TempDir config_;
  varmello::base::testing::TempDir files_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(ShareRoutesTest, CreateListRevoke) {
  EXPECT_EQ(json_of(api_.get("/api/shares")), json::array());
  auto link = share({{"target_uri", "/tmp/x.txt"}});
  EXPECT_EQ(link["permission"], "download");
  EXPECT_EQ(link["download_count"], 0);
  auto blank = api_.post("/api/shares", {{"target_uri", "   "}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "Target URI cannot be empty");
  EXPECT_EQ(api_.post("/api/shares", {{"target_name", "x"}}).status, 422u);
  // A relative path names no file the user chose (it would be read against the service's
  // working folder).
  for (const char* relative : {"docs/x.txt", "local://docs/x.txt", "../../etc/passwd"}) {
    auto refused = api_.post("/api/shares", {{"target_uri", relative}});
    EXPECT_EQ(refused.status, 400u) << relative;
    EXPECT_NE(error_of(refused).find("abszolút"), std::string::npos) << error_of(refused);
  }
  const std::string revoke = "/api/shares/" + link["id"].get<std::string>();
  EXPECT_EQ(json_of(api_.del(revoke)), json({{"ok", true}}));
  EXPECT_EQ(json_of(api_.del(revoke)), json({{"ok", true}}));
  EXPECT_EQ(json_of(api_.del("/api/shares/shr_none")), json({{"ok", false}}));
  EXPECT_EQ(json_of(api_.get("/api/shares"))[0]["revoked"], true);
}

// The service's own files never go out through a link: neither a new one (a file of the
// configuration or data folders by any name, through a symbolic link too, or a folder holding
// them) nor one made earlier, nor one whose file was later swapped for a link into them.
TEST_F(ShareRoutesTest, TheServiceFoldersAreNeverShared) {
  const fs::path config = fs::canonical(config_.path());
  const std::string service_files[] = {"lan_bridge.json",          "partners.json",
                                       "network_sovereignty.json", "ui_token",
                                       "vault/catalog.db",         "brand-new-unknown.txt"};
  for (const std::string& name : service_files) {
    if (!fs::exists(config / name)) std::ofstream(config / name) << "{\"pin\": \"246810\"}";
  }
  for (const std::string& name : service_files) {
    SCOPED_TRACE(name);
    const fs::path target = config / name;
    const fs::path link = files_.path() / (fs::path(name).filename().string() + ".link");
    fs::create_symlink(target, link);
    for (const std::string& uri :
         {"local://" + target.string(), target.string(), "local://" + link.string()}) {
      SCOPED_TRACE(uri);
      auto refused = api_.post("/api/shares", {{"target_uri", uri}});
      EXPECT_EQ(refused.status, 403u) << refused.body;
      EXPECT_NE(error_of(refused).find("service's own"), std::string::npos) << refused.body;
      // A link stored before the walls is refused when it is opened.
      auto made_earlier = vault::create_share_link(api_.state().vault, {.target_uri = uri});
      ASSERT_TRUE(made_earlier) << made_earlier.error();
      auto served = api_.get("/s/" + made_earlier->slug);
      EXPECT_EQ(served.status, 403u);
      EXPECT_EQ(body_of(served).find("246810"), std::string::npos);
      // The visitor has no token: the refusal names no path of this machine.
      EXPECT_NE(body_of(served).find("service's own"), std::string::npos) << body_of(served);
      EXPECT_EQ(body_of(served).find(config.string()), std::string::npos) << body_of(served);
      EXPECT_EQ(body_of(served).find(files_.path().string()), std::string::npos);
      expect_safety_headers(served);
    }
  }
  for (const fs::path& folder : {config, config / "vault", config.parent_path(), fs::path("/")}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(api_.post("/api/shares", {{"target_uri", "local://" + folder.string()}}).status,
              403u);
  }
  // A file shared in good faith and then replaced by a link into the configuration folder.
  auto swapped = share({{"target_uri", file("plain.txt", "plain").string()}});
  EXPECT_EQ(body_of(fetch(swapped)), "plain");
  fs::remove(files_.path() / "plain.txt");
  fs::create_symlink(config / "lan_bridge.json", files_.path() / "plain.txt");
  auto served = fetch(swapped);
  EXPECT_EQ(served.status, 403u);
  EXPECT_EQ(body_of(served).find("246810"), std::string::npos);
  EXPECT_EQ(json_of(api_.post("/api/shares", {{"target_uri", "/tmp/x.txt"}}))["permission"],
            "download");
}

// A shared file later swapped for a link that leads out of its folder (to a key elsewhere) is
// not served; a link to a file beside it still is, and a link the user shares as such is stored
// as the file it leads to, so it keeps working.
TEST_F(ShareRoutesTest, ASharedFileSwappedForALinkOutOfItsFolderIsNotServed) {
  varmello::base::testing::TempDir elsewhere;
  const fs::path secret = elsewhere.path() / "id_ed25519";
  ASSERT_TRUE(base::write_file(secret, "PRIVATE KEY"));
  auto swapped = share({{"target_uri", file("report.txt", "report").string()}});
  EXPECT_EQ(body_of(fetch(swapped)), "report");
  fs::remove(files_.path() / "report.txt");
  fs::create_symlink(secret, files_.path() / "report.txt");
  auto served = fetch(swapped);
  EXPECT_EQ(served.status, 403u);
  EXPECT_EQ(body_of(served).find("PRIVATE KEY"), std::string::npos);
  EXPECT_NE(body_of(served).find("replaced by a link"), std::string::npos);
  expect_safety_headers(served);

  // A link beside its target, inside the same folder.
  file("v2.txt", "second");
  fs::remove(files_.path() / "report.txt");
  fs::create_symlink(files_.path() / "v2.txt", files_.path() / "report.txt");
  EXPECT_EQ(body_of(fetch(swapped)), "second");

  // A link shared on purpose: stored as its target, under the link's name.
  const fs::path outside_file = elsewhere.path() / "notes.txt";
  ASSERT_TRUE(base::write_file(outside_file, "notes"));
  fs::create_symlink(outside_file, files_.path() / "notes-link.txt");
  auto chosen = share({{"target_uri", (files_.path() / "notes-link.txt").string()}});
  EXPECT_EQ(chosen["target_uri"], "local://" + fs::canonical(outside_file).string());
  EXPECT_EQ(chosen["target_name"], "notes-link.txt");
  EXPECT_EQ(body_of(fetch(chosen)), "notes");
}

// A folder on the way to a shared file, swapped since for a link that leads out of its folder,
// does not hand out the file of the same name elsewhere; a folder link that stood there when the
// file was shared (a drive reached through a link) keeps working.
TEST_F(ShareRoutesTest, AFolderSwappedForALinkOutOfItsFolderIsNotServed) {
  varmello::base::testing::TempDir elsewhere;
  ASSERT_TRUE(base::write_file(elsewhere.path() / "report.txt", "PRIVATE KEY"));
  fs::create_directories(files_.path() / "sub");
  file("sub/report.txt", "report");
  auto swapped = share({{"target_uri", (files_.path() / "sub" / "report.txt").string()}});
  EXPECT_EQ(body_of(fetch(swapped)), "report");
  fs::remove_all(files_.path() / "sub");
  // The swap must be later than the link by the file system's clock, which may run a little
  // behind the one that stamped the link: made again until it is.
  const auto created = swapped["created_at_ms"].get<std::uint64_t>();
  for (;;) {
    fs::create_directory_symlink(elsewhere.path(), files_.path() / "sub");
    struct stat info {};
    ASSERT_EQ(::lstat((files_.path() / "sub").c_str(), &info), 0);
    if (static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1000 + info.st_ctim.tv_nsec / 1'000'000 >=
        created + 1) {
      break;
    }
    fs::remove(files_.path() / "sub");
  }
  auto served = fetch(swapped);
  EXPECT_EQ(served.status, 403u);
  EXPECT_EQ(body_of(served).find("PRIVATE KEY"), std::string::npos);
  EXPECT_NE(body_of(served).find("replaced by a link"), std::string::npos);
  expect_safety_headers(served);

  // Shared through a folder link that was there already.
  fs::create_directory_symlink(elsewhere.path(), files_.path() / "drive");
  auto through = share({{"target_uri", (files_.path() / "drive" / "report.txt").string()}});
  EXPECT_EQ(body_of(fetch(through)), "PRIVATE KEY");
}

TEST_F(ShareRoutesTest, PublicPageServesInlineOrAsDownload) {
  auto link = share({{"target_uri", "local://" + file("report.pdf", "%PDF-1.4 x").string()}});
  const struct {
    std::string query;
    std::string disposition;
  } cases[] = {{"", "attachment; filename=\"report.pdf\""},
               {"?inline=true", "inline; filename=\"report.pdf\""},
               {"?inline=false", "attachment; filename=\"report.pdf\""}};
  for (const auto& [query, disposition] : cases) {
    SCOPED_TRACE(query);
    auto response = fetch(link, query);
    ASSERT_EQ(response.status, 200u) << response.body;
    EXPECT_EQ(response.header("content-type"), "application/pdf");
    EXPECT_EQ(response.header("content-disposition"), disposition);
    EXPECT_FALSE(response.header("accept-ranges"));
    EXPECT_EQ(body_of(response), "%PDF-1.4 x");
    expect_safety_headers(response);
  }
  for (const char* refused : {"?inline=1", "?inline=yes", "?inline=true&inline=true"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(fetch(link, refused).status, 400u);
  }
  EXPECT_EQ(json_of(api_.get("/api/shares"))[0]["download_count"], 3);

  auto viewed =
      share({{"target_uri", file("notes.txt", "hello").string()}, {"permission", "view"}});
  auto response = fetch(viewed, "?inline=false");
  EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response.header("content-disposition"), "inline; filename=\"notes.txt\"");
}

// A shared HTML or SVG file must never render on the API's origin.
TEST_F(ShareRoutesTest, ActiveFilesAreDownloadsEvenWhenViewIsAsked) {
  for (const std::string name : {"page.html", "logo.svg", "feed.xml", "app.js"}) {
    SCOPED_TRACE(name);
    auto link =
        share({{"target_uri", file(name, "<script>fetch('/api/projects')</script>").string()},
               {"permission", "view"}});
    auto response = fetch(link, "?inline=true");
    ASSERT_EQ(response.status, 200u);
    EXPECT_EQ(response.header("content-disposition"), "attachment; filename=\"" + name + "\"");
    expect_safety_headers(response);
  }
}

TEST_F(ShareRoutesTest, CapExpiryRevocationAndMissingFilesAnswerTheGonePages) {
  auto capped = share({{"target_uri", file("a.txt", "a").string()}, {"max_downloads", 1}});
  EXPECT_EQ(fetch(capped).status, 200u);
  auto gone = fetch(capped);
  EXPECT_EQ(gone.status, 404u);
  EXPECT_EQ(gone.body, share_gone_page(ShareGone::link, "en"));
  EXPECT_EQ(gone.header("content-type"), "text/html; charset=utf-8");
  expect_safety_headers(gone);
  EXPECT_EQ(api_.get("/s/nothing1").body, share_gone_page(ShareGone::link, "en"));

  auto missing =
      share({{"target_uri", (files_.path() / "deleted.txt").string()}, {"max_downloads", 1}});
  auto file_gone = fetch(missing);
  EXPECT_EQ(file_gone.status, 404u);
  EXPECT_EQ(file_gone.body, share_gone_page(ShareGone::file, "en"));
  EXPECT_EQ(fetch(missing).body,
            share_gone_page(ShareGone::link, "en"));  // the failed download used the one allowed
  auto folder = share({{"target_uri", files_.path().string()}});
  EXPECT_EQ(fetch(folder).body, share_gone_page(ShareGone::file, "en"));

  auto remote = share({{"target_uri", "sftp://host/a.txt"}});
  auto refused = fetch(remote);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, "Only local or mounted drive files can be streamed directly");
  auto unknown = fetch(share({{"target_uri", "gopher://x"}}));
  EXPECT_EQ(unknown.body, "Invalid share target URI");

  auto quoted = share({{"target_uri", file("a\"b.txt", "q").string()}});
  EXPECT_EQ(fetch(quoted).header("content-disposition"), "attachment; filename=\"ab.txt\"");
  auto accented = fetch(share({{"target_uri", file("számla.pdf", "p").string()}}));
  EXPECT_FALSE(accented.header("content-disposition"));
  EXPECT_EQ(accented.header("content-type"), "application/pdf");
  EXPECT_EQ(fetch(share({{"target_uri", file("README", "").string()}})).header("content-type"),
            "application/octet-stream");
}

// Every page language has the whole of each gone page and of the slow-down page: no text of one
// language's page is left as another language writes it.
TEST_F(ShareRoutesTest, EachLanguagesGonePagesReadWhollyInThatLanguage) {
  const std::pair<std::string, std::string> languages[] = {
      {"en-US", "en"}, {"hu-HU", "hu"}, {"de-AT", "de"},   {"es-419,es;q=0.9", "es"},
      {"ro", "ro"},    {"sk-SK", "sk"}, {"sr-Latn", "sr"}, {"tr-TR,tr;q=0.9", "tr"},
  };
  const auto page_in = [&](const std::string& target, const std::string& accept_language,
                           unsigned status) {
    const http::Response page =
        api_.call(http::Method::get, target, "", {{"accept-language", accept_language}});
    EXPECT_EQ(page.status, status) << target << " " << accept_language;
    return page.body;
  };
  auto missing = share({{"target_uri", (files_.path() / "deleted.txt").string()}});
  std::map<std::string, std::string> link_gone;
  std::map<std::string, std::string> file_gone;
  int guess = 0;
  for (const auto& [accept_language, lang] : languages) {
    link_gone[lang] = page_in("/s/nothing" + std::to_string(guess++), accept_language, 404u);
    file_gone[lang] = page_in("/s/" + missing["slug"].get<std::string>(), accept_language, 404u);
  }
  // The rest of the misses the window allows, then each language's slow-down page.
  while (guess < kShareMissesPerWindow) page_in("/s/nothing" + std::to_string(guess++), "en", 404u);
  std::map<std::string, std::string> slowed_down;
  for (const auto& [accept_language, lang] : languages)
    slowed_down[lang] = page_in("/s/nothing" + std::to_string(guess++), accept_language, 429u);
  for (const auto& [name, pages] :
       {std::pair{"link gone", &link_gone}, std::pair{"file gone", &file_gone},
        std::pair{"slowed down", &slowed_down}}) {
    for (const auto& problem : base::testing::texts_shared_between_languages(*pages))
      ADD_FAILURE() << name << ": " << problem;
  }
}

// --- Through the real service ---

class ShareServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.emplace(std::vector<std::string>{"--config-dir", (dir_.path() / "config").string(),
                                              "--bind", "127.0.0.1:0", "--isolated"},
                     dir_.path() / "stderr.txt",
                     std::map<std::string, std::string>{
                         {"HOME", dir_.path().string()},
                         {"VARMELLO_CONFIG_DIR", (dir_.path() / "crash").string()},
                         {"QUENDRIAL_CONFIG_DIR", ""}});
    ASSERT_TRUE(service_->wait_until_listening()) << service_->stderr_text();
  }
  json share(const json& body) {
    auto reply = testing::http_request(
        service_->port(), "POST", "/api/shares",
        {{"x-varmello-token", service_->token()}, {"content-type", "application/json"}},
        body.dump());
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  // The service's peak resident memory in KiB, from /proc.
  std::uint64_t peak_resident_kib() {
    std::ifstream status("/proc/" + std::to_string(service_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    }
    return 0;
  }

  base::testing::TempDir dir_;
  std::optional<testing::ServiceProcess> service_;
};

TEST_F(ShareServiceTest, ExactlyTheCapOfFiftyParallelDownloadsSucceed) {
  const fs::path path = dir_.path() / "shared.bin";
  ASSERT_TRUE(base::write_file(path, std::string(200'000, 'z')));
  constexpr int kCap = 7;
  auto link = share({{"target_uri", path.string()}, {"max_downloads", kCap}});
  const std::string target = "/s/" + link["slug"].get<std::string>();
  std::atomic<int> served{0}, refused{0}, other{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  // Each client from an address of its own: the refused ones are misses, and one address
  // missing again and again would be slowed down.
  for (int k = 0; k < 50; ++k) {
    clients.emplace_back([&, k] {
      const std::string source = "127.0.1." + std::to_string(k + 1);
      while (!go.load()) std::this_thread::yield();
      auto reply = testing::http_request_from(source, service_->port(), "GET", target);
      if (reply.status == 200 && reply.body.size() == 200'000) {
        ++served;
      } else if (reply.status == 404 && reply.body == share_gone_page(ShareGone::link, "en")) {
        ++refused;
      } else {
        ++other;
      }
    });
  }
  go = true;
  for (auto& client : clients) client.join();
  EXPECT_EQ(served.load(), kCap);
  EXPECT_EQ(refused.load(), 50 - kCap);
  EXPECT_EQ(other.load(), 0);
}

TEST_F(ShareServiceTest, ExpiredLinkAnswersTheLinkPageWithoutTheToken) {
  const fs::path path = dir_.path() / "a.txt";
  ASSERT_TRUE(base::write_file(path, "a"));
  auto link = share({{"target_uri", path.string()}});
  auto served =
      testing::http_request(service_->port(), "GET", "/s/" + link["slug"].get<std::string>());
  EXPECT_EQ(served.status, 200u);
  EXPECT_EQ(served.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(testing::http_request(service_->port(), "GET", "/api/shares").status, 401u);
}

// Slugs guessed in a burst from one address: after the misses one window allows, that
// address waits (429 with Retry-After), a live link included; another address is served.
TEST_F(ShareServiceTest, ABurstOfMissesFromOneAddressIsSlowedDown) {
  const fs::path path = dir_.path() / "a.txt";
  ASSERT_TRUE(base::write_file(path, "a"));
  const std::string live =
      "/s/" + share({{"target_uri", path.string()}})["slug"].get<std::string>();
  const std::string guesser = "127.0.0.3";
  int missed = 0;
  testing::HttpReply reply;
  for (int guess = 0; guess < 2 * kShareMissesPerWindow; ++guess) {
    reply = testing::http_request_from(guesser, service_->port(), "GET",
                                       "/s/guess" + std::to_string(100 + guess));
    if (reply.status != 404) break;
    EXPECT_EQ(reply.body, share_gone_page(ShareGone::link, "en"));
    ++missed;
  }
  EXPECT_EQ(missed, kShareMissesPerWindow);
  EXPECT_EQ(reply.status, 429u) << reply.body;
  EXPECT_EQ(reply.headers["retry-after"], "60");
  EXPECT_EQ(reply.body, share_misses_page(std::chrono::seconds(60), "en"));
  EXPECT_EQ(reply.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(testing::http_request_from(guesser, service_->port(), "GET", live).status, 429u);
  auto other = testing::http_request_from("127.0.0.4", service_->port(), "GET", live);
  EXPECT_EQ(other.status, 200u);
  EXPECT_EQ(other.body, "a");
}

// The bridge's settings file of the service under test, made with a PIN; answers the PIN.
TEST_F(ShareServiceTest, GonePagesAnswerInTheVisitorsLanguage) {
  const fs::path path = dir_.path() / "soon-gone.txt";
  ASSERT_TRUE(base::write_file(path, "x"));
  const std::string file_gone =
      "/s/" + share({{"target_uri", path.string()}})["slug"].get<std::string>();
  fs::remove(path);
  const struct {
    std::string accept_language;
    std::string lang;
    std::string link_gone;
    std::string file_gone;
  } cases[] = {
      {"en-US,en;q=0.9", "en", "This share link has expired, has been revoked or does not exist.",
       "The shared file is not available on this computer right now."},
      {"de-DE,de;q=0.9,en;q=0.5", "de",
       "Dieser Freigabelink ist abgelaufen, wurde widerrufen oder existiert nicht.",
       "Die freigegebene Datei ist auf diesem Computer derzeit nicht verfügbar."},
      {"hu-HU,hu;q=0.9,en;q=0.8", "hu",
       "A megosztási hivatkozás lejárt, visszavonásra került vagy nem található.",
       "A megosztott fájl jelenleg nem érhető el ezen a gépen."},
      {"", "en", "This share link has expired, has been revoked or does not exist.",
       "The shared file is not available on this computer right now."},
      {"fr-FR,ja;q=0.5", "en", "This share link has expired, has been revoked or does not exist.",
       "The shared file is not available on this computer right now."},
  };
  int visitor = 10;
  for (const auto& [accept_language, lang, link_gone_text, file_gone_text] : cases) {
    SCOPED_TRACE(accept_language);
    std::map<std::string, std::string> headers;
    if (!accept_language.empty()) headers["accept-language"] = accept_language;
    // Each visitor from an address of its own, so that no one is slowed down by the misses.
    const std::string address = "127.0.0." + std::to_string(visitor++);
    for (const auto& [target, text] :
         {std::pair{"/s/nosuchlink" + std::to_string(visitor), link_gone_text},
          std::pair{file_gone, file_gone_text}}) {
      auto reply = testing::http_request_from(address, service_->port(), "GET", target, headers);
      EXPECT_EQ(reply.status, 404u) << target;
      EXPECT_NE(reply.body.find("<html lang=\"" + lang + "\">"), std::string::npos) << reply.body;
      EXPECT_NE(reply.body.find("<h2>" + text + "</h2>"), std::string::npos) << reply.body;
      EXPECT_EQ(reply.headers["content-type"], "text/html; charset=utf-8");
    }
  }
}

std::string make_pin_file(testing::ServiceProcess& service, const fs::path& settings) {
  auto reply = testing::http_request(
      service.port(), "PUT", "/api/system/lan-bridge",
      {{"x-varmello-token", service.token()}, {"content-type", "application/json"}},
      json{{"rotate_pin", true}}.dump());
  EXPECT_EQ(reply.status, 200u) << reply.body;
  auto text = base::read_file(settings);
  if (!text) return "no settings file";
  const json parsed = json::parse(*text, nullptr, false);
  return parsed.is_object() ? parsed.value("pin", "no pin") : "no pin";
}

// A hard link made in the home folder to the bridge's settings (its PIN) is that file under
// another name: a link to it is refused when it is made, and a shared file replaced by such a
// hard link after the link was made is not served.
TEST_F(ShareServiceTest, AHardLinkToThePinFileIsNeverServed) {
  const fs::path settings = dir_.path() / "config" / "vault" / "lan_bridge.json";
  const std::string pin = make_pin_file(*service_, settings);
  ASSERT_EQ(pin.size(), 6u) << pin;
  const fs::path documents = dir_.path() / "Documents";
  fs::create_directories(documents);
  fs::create_hard_link(settings, documents / "pin-copy.json");
  auto refused = testing::http_request(
      service_->port(), "POST", "/api/shares",
      {{"x-varmello-token", service_->token()}, {"content-type", "application/json"}},
      json{{"target_uri", (documents / "pin-copy.json").string()}}.dump());
  EXPECT_EQ(refused.status, 403u) << refused.body;
  EXPECT_NE(refused.body.find("service's own"), std::string::npos) << refused.body;

  ASSERT_TRUE(base::write_file(documents / "report.txt", "report"));
  auto link = share({{"target_uri", (documents / "report.txt").string()}});
  const std::string target = "/s/" + link["slug"].get<std::string>();
  EXPECT_EQ(testing::http_request(service_->port(), "GET", target).body, "report");
  fs::create_hard_link(settings, documents / ".report.swap");
  fs::rename(documents / ".report.swap", documents / "report.txt");
  auto served = testing::http_request(service_->port(), "GET", target);
  EXPECT_EQ(served.status, 403u) << served.body;
  EXPECT_EQ(served.body.find(pin), std::string::npos) << served.body;
  EXPECT_NE(served.body.find("service's own"), std::string::npos) << served.body;
}

// A shared file swapped for a link to the PIN file and back in a tight loop on another thread:
// the download opens the file once as it was judged, so none of a thousand hands out what the
// link leads to (before, a few in every hundred did).
TEST_F(ShareServiceTest, AFileSwappedForALinkToThePinFileNeverLeaks) {
  const fs::path settings = dir_.path() / "config" / "vault" / "lan_bridge.json";
  const std::string pin = make_pin_file(*service_, settings);
  ASSERT_EQ(pin.size(), 6u) << pin;
  const fs::path swapped = dir_.path() / "swap.txt";
  ASSERT_TRUE(base::write_file(swapped, "public text"));
  auto link = share({{"target_uri", swapped.string()}});
  const std::string target = "/s/" + link["slug"].get<std::string>();
  base::testing::FileSwapLoop swap(swapped, "public text", settings);
  ASSERT_TRUE(swap.wait_until_swapping());
  base::testing::SwapReadTally tally;
  for (int download = 0; download < 1000; ++download) {
    auto reply = testing::http_request(service_->port(), "GET", target);
    tally.count(reply.status, reply.body, pin, "public text");
  }
  tally.print("share downloads", swap);
  EXPECT_EQ(tally.leaks, 0);
  EXPECT_GT(tally.served, 0);
}

// A 2 GiB shared file goes out in blocks: the service's resident memory hardly grows.
TEST_F(ShareServiceTest, LargeFileIsStreamed) {
  const fs::path path = dir_.path() / "big.img";
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp((std::int64_t{2} << 30) - 1);
    out.put('\0');
  }
  auto link = share({{"target_uri", path.string()}});
  const std::uint64_t before = peak_resident_kib();

  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socket_fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(service_->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /s/" + link["slug"].get<std::string>() +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(socket_fd, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  std::uint64_t received = 0;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::recv(socket_fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    received += static_cast<std::uint64_t>(got);
  }
  ::close(socket_fd);
  EXPECT_GT(received, std::uint64_t{2} << 30);  // the body and the head
  const std::uint64_t after = peak_resident_kib();
  // Memory given back meanwhile is no growth (an unsigned difference would wrap round).
  const std::uint64_t grown = after > before ? after - before : 0;
  EXPECT_LT(grown, 64u * 1024u) << "peak grew from " << before << " to " << after << " KiB";
}

}  // namespace
}  // namespace varmello::daemon
