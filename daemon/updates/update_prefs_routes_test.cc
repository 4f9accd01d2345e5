// The update preferences file as another or a newer version leaves it, through the real service
// on a loopback port: keys this version does not know are no damage and survive a save.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class UpdatePrefsFileTest : public ::testing::Test {
 protected:
  fs::path prefs_file() const { return dir_.path() / "config" / "update_prefs.json"; }
  testing::HttpReply call(const std::string& method, const json& body = nullptr) {
    std::map<std::string, std::string> headers = {{"x-varmello-token", service_.token()}};
    std::string text;
    if (!body.is_null()) {
      headers["content-type"] = "application/json";
      text = body.dump();
    }
    return testing::http_request(service_.port(), method, "/api/updates/prefs", headers, text);
  }
  std::vector<fs::path> set_aside_copies() const {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(prefs_file().parent_path())) {
      if (entry.path().filename().string().starts_with("update_prefs.json.corrupt-")) {
        copies.push_back(entry.path());
      }
    }
    return copies;
  }

  testing::TempDir dir_;
  testing::InProcessService service_{dir_.path() / "config"};
};

TEST_F(UpdatePrefsFileTest, AFileWithOnlyAKeyOfANewerVersionReadsAsTheDefaultsAndKeepsIt) {
  ASSERT_TRUE(service_.started());
  const std::string newer = R"({"release_channel": "nightly", "window": {"from": 22, "to": 6}})";
  fs::create_directories(prefs_file().parent_path());
  ASSERT_TRUE(base::write_file(prefs_file(), newer));

  auto read = call("GET");
  ASSERT_EQ(read.status, 200u) << read.body;
  EXPECT_EQ(json::parse(read.body), json::parse(R"({"mode": "notify", "check_interval_hours": 6,
      "keep_rollback_count": 3, "auto_backup_before_update": true})"));
  EXPECT_EQ(base::read_file(prefs_file()).value(), newer);
  EXPECT_TRUE(set_aside_copies().empty());

  auto saved = call("PUT", {{"mode", "manual"}, {"check_interval_hours", 12}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_FALSE(json::parse(saved.body).contains("release_channel"));
  auto stored = json::parse(base::read_file(prefs_file()).value());
  EXPECT_EQ(stored["mode"], "manual");
  EXPECT_EQ(stored["check_interval_hours"], 12);
  EXPECT_EQ(stored["release_channel"], "nightly");
  EXPECT_EQ(stored["window"], json::parse(R"({"from": 22, "to": 6})"));
  EXPECT_TRUE(set_aside_copies().empty());
  EXPECT_EQ(json::parse(call("GET").body)["mode"], "manual");
}

TEST_F(UpdatePrefsFileTest, ADamagedFileIsSetAsideAndTheNoticeLastsUntilTheNextSave) {
  ASSERT_TRUE(service_.started());
  const std::pair<std::string, std::string> damaged[] = {
      {"cut", R"({"mode": "auto", "check_inter)"},
      {"wrong type of a known key", R"({"mode": 3, "release_channel": "nightly"})"},
  };
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    for (const auto& copy : set_aside_copies()) fs::remove(copy);
    fs::create_directories(prefs_file().parent_path());
    ASSERT_TRUE(base::write_file(prefs_file(), bytes));
    for (int read = 0; read < 2; ++read) {
      auto answer = call("GET");
      ASSERT_EQ(answer.status, 200u) << answer.body;
      const std::string notice = json::parse(answer.body).value("damaged_file_notice", "");
      EXPECT_NE(notice.find("update_prefs.json.corrupt-"), std::string::npos) << answer.body;
    }
    auto copies = set_aside_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(base::read_file(copies[0]).value(), bytes);
    ASSERT_EQ(call("PUT", json::object()).status, 200u);
    EXPECT_FALSE(json::parse(call("GET").body).contains("damaged_file_notice"));
  }
}

}  // namespace
}  // namespace varmello::daemon
