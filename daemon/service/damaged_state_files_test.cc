// Damaged settings, key and record files through the real service on a loopback port: what each
// route answers, that the page's health notices keep telling it, that a per-item folder is never
// renamed, and that another version's keys survive a save.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "daemon/core/config.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The parent folder must exist, since directory_iterator throws on a missing one. The result comes
// in directory order, which is unspecified, so the tests index copies[0] only after asserting that
// there is exactly one copy.
std::vector<fs::path> copies_of(const fs::path& file) {
  std::vector<fs::path> found;
  const std::string prefix = file.filename().string() + ".corrupt-";
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

// Every test gets a temporary folder and a service of its own, so damage written by one test is
// never seen by another. The tests write straight into the folders of the live state and then ask
// over HTTP, as the page would.
class DamagedStateFilesTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test calls a service that did
  // not start.
  void SetUp() override { ASSERT_TRUE(service_.started()); }
  // The default nullptr becomes JSON null, which means no body: no content-type header and empty
  // text. An empty object is not null and would be sent as "{}".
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
  // With exceptions off, a reply that is not JSON gives a discarded value instead of throwing
  // here. is_array() on it is false, while operator[] or value() throws and so still fails the
  // test.
  json body_of(const testing::HttpReply& reply) { return json::parse(reply.body, nullptr, false); }
  // The health notices of `kind`.
  std::vector<json> health_notices(const std::string& kind) {
    auto health = body_of(call("GET", "/api/health"));
    std::vector<json> found;
    // A health reply without "notices" counts as having none. Each notice must carry "kind",
    // because operator[] on a const json requires the key to exist.
    for (const auto& notice : health.value("notices", json::array())) {
      if (notice["kind"] == kind) found.push_back(notice);
    }
    return found;
  }
  // ASSERT_TRUE returns from the enclosing function, which must therefore return void. It leaves
  // only this helper: the test is marked as failed but its body goes on.
  static void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(base::write_file(file, bytes));
  }
  AppState& state() { return service_.state(); }
  fs::path config_dir() { return updater_base_dir(state().workspaces_dir); }

  testing::TempDir dir_;
  // Declared after dir_ because members are built in order and destroyed in reverse: the folder
  // exists before the service starts and is deleted only after the service is gone.
  testing::InProcessService service_{dir_.path() / "config"};
};

// One file per record: a damaged one is left out of the list, left as it is (never renamed),
// and every list and the health notices name it until it reads again.
TEST_F(DamagedStateFilesTest, ADamagedWorkspaceOrLocaleIsSkippedLeftAndToldOnEveryList) {
  struct Folder {
    fs::path file;
    std::string route;
  };
  // The paths come from the running service's state, so each damaged file lands in the very folder
  // that its route lists.
  const Folder folders[] = {{state().workspaces_dir / "broken.json", "/api/workspaces"},
                            {state().locales_dir / "zz.json", "/api/i18n/locales"}};
  for (const auto& [file, route] : folders) {
    SCOPED_TRACE(route);
    // The object breaks off after the "name" key, so it cannot parse even though its "id" is
    // complete.
    write(file, "{\"id\": \"broken\", \"name\": ");
    // The second pass shows that the first listing neither moved the file away nor used up the
    // notice.
    for (int list = 0; list < 2; ++list) {
      auto listed = call("GET", route);
      ASSERT_EQ(listed.status, 200u) << listed.body;
      EXPECT_TRUE(body_of(listed).is_array());
      // The header carries the bare file name, and the exact comparison also proves that no other
      // file in the folder was skipped.
      EXPECT_EQ(listed.headers["x-damaged-files-skipped"], file.filename().string());
      EXPECT_EQ(listed.headers.count("x-damaged-files-set-aside"), 0u);
    }
    EXPECT_EQ(base::read_file(file).value(), "{\"id\": \"broken\", \"name\": ");
    EXPECT_TRUE(copies_of(file).empty());
    bool told = false;
    for (const auto& notice : health_notices("record_files_skipped")) {
      // In this kind of notice "file" holds the folder and "reason" the name of the skipped file,
      // so both are needed to tie the notice to this record.
      if (notice["file"] == file.parent_path().string()) {
        told = notice["reason"] == file.filename().string();
      }
    }
    EXPECT_TRUE(told);
    // Once the file reads again, nothing more is told.
    fs::remove(file);
    EXPECT_EQ(call("GET", route).headers.count("x-damaged-files-skipped"), 0u);
  }
  // Checked after both folders have been cleared, so a notice left over from either one fails
  // here.
  EXPECT_TRUE(health_notices("record_files_skipped").empty());
}

TEST_F(DamagedStateFilesTest, ADamagedPartnerStoreIsToldOnEveryReadUntilASave) {
  const fs::path file = config_dir() / "partners.json";
  write(file, "{\"grants\": [oops");
  // The later reads must still report the damage found by the first, and the single copy asserted
  // below shows that repeated reads do not pile up copies.
  for (int read = 0; read < 3; ++read) {
    auto listed = call("GET", "/api/partners/grants");
    ASSERT_EQ(listed.status, 200u) << listed.body;
    auto answer = body_of(listed);
    EXPECT_TRUE(answer["grants"].empty());
    // The empty default turns a missing notice into a failed find below rather than an exception.
    const std::string notice = answer.value("damaged_file_notice", "");
    EXPECT_NE(notice.find("partners.json.corrupt-"), std::string::npos) << listed.body;
    EXPECT_NE(notice.find("A partnerlista \u00fcres"), std::string::npos) << notice;
  }
  auto copies = copies_of(file);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(base::read_file(copies[0]).value(), "{\"grants\": [oops");
  auto told = health_notices("partners_damaged");
  ASSERT_EQ(told.size(), 1u);
  // The health notice gives the full path of the copy, while the reply above is only searched for
  // the start of its file name.
  EXPECT_EQ(told[0]["set_aside"], copies[0].string());

  auto created =
      call("POST", "/api/partners/grants", {{"partner_name", "Acme"}, {"shared_folder", "docs"}});
  ASSERT_EQ(created.status, 200u) << created.body;
  EXPECT_FALSE(body_of(call("GET", "/api/partners/grants")).contains("damaged_file_notice"));
  EXPECT_TRUE(health_notices("partners_damaged").empty());
  // The save ends the notice but must leave the bytes that were set aside untouched.
  EXPECT_EQ(base::read_file(copies[0]).value(), "{\"grants\": [oops");
}

TEST_F(DamagedStateFilesTest, AnotherVersionsPartnerKeysSurviveASave) {
  const fs::path file = config_dir() / "partners.json";
  // The file is valid JSON with one key beyond the two lists, so it must be kept through a save
  // and must not be taken for damage.
  write(file, R"({"grants": [], "incoming": [], "federation": {"hub": "h1"}})");
  auto listed = call("GET", "/api/partners/grants");
  ASSERT_EQ(listed.status, 200u) << listed.body;
  EXPECT_FALSE(body_of(listed).contains("damaged_file_notice"));
  auto created =
      call("POST", "/api/partners/grants", {{"partner_name", "Acme"}, {"shared_folder", "docs"}});
  ASSERT_EQ(created.status, 200u) << created.body;
  // Read from disk and not through the route, since the listing would not show whether the extra
  // key was written back.
  auto stored = json::parse(base::read_file(file).value());
  EXPECT_EQ(stored["federation"], json::parse(R"({"hub": "h1"})"));
  // Going from no grants to one proves that the file was rewritten, so "federation" survived a
  // real save and not merely an untouched file.
  EXPECT_EQ(stored["grants"].size(), 1u);
  EXPECT_TRUE(copies_of(file).empty());
}

TEST_F(DamagedStateFilesTest, ADamagedLanBridgeFileSaysTheBridgeIsOffUntilTurnedOnAgain) {
  const fs::path file = state().vault_dir / "lan_bridge.json";
  // Only the closing brace is missing. "enabled": true is still legible to a person, yet the
  // bridge must report itself off and not act on half a file.
  write(file, R"({"enabled": true, "port": "47835")");
  for (int read = 0; read < 2; ++read) {
    auto status = call("GET", "/api/system/lan-bridge");
    ASSERT_EQ(status.status, 200u) << status.body;
    auto answer = body_of(status);
    EXPECT_EQ(answer["enabled"], false);
    EXPECT_EQ(answer["running"], false);
    const std::string notice = answer.value("damaged_file_notice", "");
    EXPECT_NE(notice.find("lan_bridge.json.corrupt-"), std::string::npos) << status.body;
    // The notice is bilingual, and both the Hungarian and the English wording must say that the
    // bridge is off.
    EXPECT_NE(notice.find("ki van kapcsolva"), std::string::npos) << notice;
    EXPECT_NE(notice.find("The bridge is off"), std::string::npos) << notice;
  }
  auto copies = copies_of(file);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(base::read_file(copies[0]).value(), R"({"enabled": true, "port": "47835")");
  ASSERT_EQ(health_notices("lan_bridge_damaged").size(), 1u);

  // Saving the settings (here: keeping the bridge off) ends the notice; the copy stays.
  auto saved = call("PUT", "/api/system/lan-bridge", {{"enabled", false}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_FALSE(body_of(saved).contains("damaged_file_notice"));
  EXPECT_TRUE(health_notices("lan_bridge_damaged").empty());
  EXPECT_EQ(copies_of(file).size(), 1u);
}

// A key file of a passphrase that was set, cut to 7 bytes: the status never says that no
// passphrase is set; it says the key is damaged and where its bytes were kept, and the file
// stays, so nothing is sealed under another key until the passphrase is set again or cleared.
TEST_F(DamagedStateFilesTest, ADamagedCloudSyncKeyIsToldAsDamagedNeverAsNoPassphrase) {
  auto set = call("POST", "/api/vault/cloud-sync-key", {{"passphrase", "korrekt lo elem"}});
  ASSERT_EQ(set.status, 200u) << set.body;
  const fs::path file = state().vault_dir / "cloud_sync_key.bin";
  // Confirms that a whole key is 32 bytes before it is cut, which is what the "7 bytes instead of
  // 32" notice below relies on.
  ASSERT_EQ(fs::file_size(file), 32u);
  const std::string cut = base::read_file(file).value().substr(0, 7);
  write(file, cut);

  for (int read = 0; read < 2; ++read) {
    auto status = call("GET", "/api/vault/cloud-sync-key");
    ASSERT_EQ(status.status, 200u) << status.body;
    auto answer = body_of(status);
    // The mode stays custom although the key is unusable. Falling back to the automatic mode here
    // would let data be sealed under a key the user did not choose.
    EXPECT_EQ(answer["key_damaged"], true) << status.body;
    EXPECT_EQ(answer["custom_passphrase_set"], true);
    EXPECT_EQ(answer["mode"], "custom_zk_passphrase");
    EXPECT_EQ(answer["auto_e2e_ready"], false);
    const std::string notice = answer.value("damaged_file_notice", "");
    EXPECT_NE(notice.find("cloud_sync_key.bin.corrupt-"), std::string::npos) << status.body;
    EXPECT_NE(notice.find("7 bytes instead of 32"), std::string::npos) << notice;
  }
  // The damaged key stays in place and its copy is an extra one, so both must hold the same 7
  // bytes.
  EXPECT_EQ(base::read_file(file).value(), cut);
  auto copies = copies_of(file);
  ASSERT_EQ(copies.size(), 1u) << "one copy, however often it is read";
  EXPECT_EQ(base::read_file(copies[0]).value(), cut);
  // The mask keeps the read, write and execute bits of owner, group and others and drops the
  // set-id and sticky bits. What remains must be 0600, because the copy holds key bytes.
  EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto told = health_notices("cloud_sync_key_damaged");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["set_aside"], copies[0].string());

  // Clearing the passphrase ends it: the automatic key, and no notice.
  auto cleared = call("POST", "/api/vault/cloud-sync-key", {{"passphrase", ""}});
  ASSERT_EQ(cleared.status, 200u) << cleared.body;
  // The status is asked for afresh, so this checks what later readers see and not just the answer
  // to the save.
  auto answer = body_of(call("GET", "/api/vault/cloud-sync-key"));
  EXPECT_EQ(answer["key_damaged"], false);
  EXPECT_EQ(answer["mode"], "auto_e2e");
  EXPECT_FALSE(answer.contains("damaged_file_notice"));
  EXPECT_TRUE(health_notices("cloud_sync_key_damaged").empty());
  EXPECT_EQ(base::read_file(copies[0]).value(), cut);
}

}  // namespace
}  // namespace varmello::daemon
