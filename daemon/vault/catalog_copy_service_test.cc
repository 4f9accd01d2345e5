// Copies of "catalog.db" taken while the real quendrial-service runs: the file alone, copied the
// way users back up, holds every note once the service has been idle a few seconds; "back up
// now" writes a whole copy at once, and names what stands in its way.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/disk_full.h"
#include "base/sandbox_test_support.h"
#include "base/small_disk_test_support.h"
#include "daemon/core/service_test_support.h"
#include "vault/catalog_backup.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class CatalogCopyServiceTest : public ::testing::Test {
 protected:
  fs::path config_dir() const { return dir_.path() / "config"; }
  fs::path catalog() const { return config_dir() / "vault" / "catalog.db"; }
  fs::path backups() const { return dir_.path() / "backups"; }

  void SetUp() override {
    service_ = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--config-dir", config_dir().string(), "--bind", "127.0.0.1:0",
                                 "--isolated"},
        dir_.path() / "stderr.txt",
        std::map<std::string, std::string>{{"HOME", (dir_.path() / "home").string()},
                                           {"VARMELLO_CONFIG_DIR", ""},
                                           {"QUENDRIAL_CONFIG_DIR", ""}});
    ASSERT_TRUE(service_->wait_until_listening()) << service_->stderr_text();
  }
  void TearDown() override {
    service_->send_signal(SIGTERM);
    EXPECT_EQ(service_->wait_exit(), 0) << service_->stderr_text();
  }

  HttpReply call(const std::string& method, const std::string& target,
                 const std::string& body = {}) const {
    std::map<std::string, std::string> headers{{"x-varmello-token", service_->token()}};
    if (!body.empty()) headers["content-type"] = "application/json";
    return http_request(service_->port(), method, target, headers, body);
  }
  void create_notes(int count) const {
    for (int k = 0; k < count; ++k) {
      HttpReply created =
          call("POST", "/api/notes", nlohmann::json{{"title", "note " + std::to_string(k)}}.dump());
      ASSERT_EQ(created.status, 200u) << created.body;
    }
  }
  // The notes in a copy of `file` alone (its log, if any, left behind), as a user's copy has
  // them; -1 when the copy does not open as a database.
  int notes_in_copy_of(const fs::path& file) {
    const fs::path copy = dir_.path() / ("copy-" + std::to_string(++copies_) + ".db");
    std::error_code error;
    fs::copy_file(file, copy, error);
    if (error) return -1;
    sqlite3* handle = nullptr;
    int count = -1;
    if (sqlite3_open_v2(copy.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM notes", -1, &statement, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int(statement, 0);
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close_v2(handle);
    return count;
  }
  std::string put_folder(const nlohmann::json& folder, unsigned expected_status) {
    HttpReply put = call("PUT", "/api/vault/backup", nlohmann::json{{"folder", folder}}.dump());
    EXPECT_EQ(put.status, expected_status) << put.body;
    return put.body;
  }
  static std::string error_text(const HttpReply& reply) {
    auto body = nlohmann::json::parse(reply.body, nullptr, false);
    return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
  }

  base::testing::TempDir dir_;
  std::unique_ptr<ServiceProcess> service_;
  int copies_ = 0;
};

TEST_F(CatalogCopyServiceTest, ACopyOfTheFileAloneHoldsEveryNoteOnceTheServiceIsIdle) {
  create_notes(150);
  // Polled against a deadline: the service copies its log into the file a few seconds after
  // the last write, however busy the machine is.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int found = notes_in_copy_of(catalog());
  while (found != 150 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    found = notes_in_copy_of(catalog());
  }
  EXPECT_EQ(found, 150) << "a copy of catalog.db alone still lacks the notes";
}

TEST_F(CatalogCopyServiceTest, BackUpNowWritesEveryNoteAtOnce) {
  fs::create_directories(backups());
  const nlohmann::json chosen = nlohmann::json::parse(put_folder(backups().string(), 200));
  EXPECT_EQ(chosen["folder"], backups().string());
  create_notes(80);

  HttpReply made = call("POST", "/api/vault/backup/now");
  ASSERT_EQ(made.status, 200u) << made.body;
  const nlohmann::json backup = nlohmann::json::parse(made.body);
  const fs::path folder = backup["path"].get<std::string>();
  EXPECT_EQ(folder.parent_path(), backups());
  EXPECT_TRUE(folder.filename().string().starts_with(vault::kCatalogBackupPrefix));
  EXPECT_EQ(backup["size_bytes"].get<std::uint64_t>(), fs::file_size(folder / "catalog.db"));
  // Straight after the writes, before any idle checkpoint: the backup has them all.
  EXPECT_EQ(notes_in_copy_of(folder / "catalog.db"), 80);

  HttpReply status = call("GET", "/api/vault/backup");
  ASSERT_EQ(status.status, 200u) << status.body;
  const nlohmann::json state = nlohmann::json::parse(status.body);
  EXPECT_EQ(state["folder"], backups().string());
  EXPECT_TRUE(state["running"].is_null());
  EXPECT_EQ(state["last"]["path"], folder.string());
}

TEST_F(CatalogCopyServiceTest, BackUpNowSaysWhatStandsInItsWay) {
  HttpReply unset = call("POST", "/api/vault/backup/now");
  EXPECT_EQ(unset.status, 400u) << unset.body;
  EXPECT_EQ(error_text(unset), vault::kBackupFolderNotSetMessage);

  const struct {
    const char* label;
    nlohmann::json folder;
    unsigned status;
    std::string error;
  } refusals[] = {
      {"relative", "backups", 400, std::string(vault::kBackupFolderNotAbsoluteMessage)},
      {"missing", backups().string(), 404,
       std::string(vault::kBackupFolderMissingMessage) + ": " + backups().string()},
      {"the vault folder", (config_dir() / "vault").string(), 400,
       std::string(vault::kBackupFolderInsideVaultMessage)},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.label);
    HttpReply put =
        call("PUT", "/api/vault/backup", nlohmann::json{{"folder", refusal.folder}}.dump());
    EXPECT_EQ(put.status, refusal.status) << put.body;
    EXPECT_EQ(error_text(put), refusal.error);
  }

  // Chosen, then gone: the folder is named.
  fs::create_directories(backups());
  put_folder(backups().string(), 200);
  fs::remove(backups());
  HttpReply gone = call("POST", "/api/vault/backup/now");
  EXPECT_EQ(gone.status, 404u) << gone.body;
  EXPECT_EQ(error_text(gone),
            std::string(vault::kBackupFolderMissingMessage) + ": " + backups().string());

  // Cleared with null.
  const nlohmann::json cleared = nlohmann::json::parse(put_folder(nullptr, 200));
  EXPECT_TRUE(cleared["folder"].is_null());
}

TEST_F(CatalogCopyServiceTest, BackUpNowOnAFullDiskAnswers507) {
  auto disk = base::testing::SmallDisk::mount(backups(), 1 << 20);
  if (!disk) GTEST_SKIP() << "cannot mount a small file system here";
  put_folder(backups().string(), 200);
  // Notes enough that the catalog outgrows the small disk.
  const std::string text(8'000, 'x');
  for (int k = 0; k < 200; ++k) {
    HttpReply created =
        call("POST", "/api/notes", nlohmann::json{{"title", "big"}, {"body", text}}.dump());
    ASSERT_EQ(created.status, 200u) << created.body;
  }
  HttpReply full = call("POST", "/api/vault/backup/now");
  EXPECT_EQ(full.status, 507u) << full.body;
  EXPECT_TRUE(error_text(full).starts_with(base::kDiskFullMessage)) << full.body;
  EXPECT_TRUE(fs::is_empty(backups()));
  // The service goes on.
  create_notes(1);
}

}  // namespace
}  // namespace varmello::daemon
