// The real quendrial-service over a catalog whose first page is gone, and over one emptied beside
// the log that still holds its pages: it starts with the notes and contacts back, and its health
// notice says what share of the rows found came back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/syscall.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Each test has its own temporary folder, and every start() within a test uses the same config
// folder, so a later service finds the vault the earlier one left. Stop the running service before
// touching its files or starting the next.
class CatalogSalvageServiceTest : public ::testing::Test {
 protected:
  fs::path catalog() const { return dir_.path() / "config" / "vault" / "catalog.db"; }
  std::unique_ptr<ServiceProcess> start() {
    // Port 0 lets the system pick a free port, which call() then asks the service for. The counter
    // gives each start its own stderr file, "stderr-1.txt" and then "stderr-2.txt", so a restart
    // does not mix its output with the first run's.
    auto service = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--config-dir", (dir_.path() / "config").string(), "--bind",
                                 "127.0.0.1:0", "--isolated"},
        dir_.path() / ("stderr-" + std::to_string(++started_) + ".txt"),
        std::map<std::string, std::string>{
            {"HOME", (dir_.path() / "home").string()},
            {"VARMELLO_CONFIG_DIR", (dir_.path() / "crash-root").string()},
            {"QUENDRIAL_CONFIG_DIR", ""}});
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(service->wait_until_listening()) << service->stderr_text();
    return service;
  }
  // Waits for the process to exit, so that it no longer holds the catalog when the test goes on to
  // damage or reopen it.
  static void stop(ServiceProcess& service) {
    service.send_signal(SIGTERM);
    EXPECT_EQ(service.wait_exit(), 0) << service.stderr_text();
  }
  // A null body stands for no body: neither a content type nor any bytes are sent.
  static HttpReply call(const ServiceProcess& service, const std::string& method,
                        const std::string& target, const nlohmann::json& body = nullptr) {
    std::map<std::string, std::string> headers{{"x-varmello-token", service.token()}};
    if (!body.is_null()) headers["content-type"] = "application/json";
    return http_request(service.port(), method, target, headers,
                        body.is_null() ? std::string() : body.dump());
  }
  static std::vector<std::string> listed(const ServiceProcess& service, const std::string& target,
                                         const std::string& field) {
    HttpReply reply = call(service, "GET", target);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    std::vector<std::string> values;
    // Leaves before parsing, as an error reply need not be the array the loop expects.
    if (reply.status != 200u) return values;
    for (const auto& item : nlohmann::json::parse(reply.body)) values.push_back(item[field]);
    // Sorted so that the comparison does not depend on the order the service lists in; expected
    // lists must be written in byte order.
    std::sort(values.begin(), values.end());
    return values;
  }
  // A service run that leaves notes and contacts in the vault, stopped cleanly (the catalog then
  // holds every page itself).
  void vault_with_notes_and_contacts() {
    auto service = start();
    for (const char* title : {"egy", "kettő", "three"}) {
      HttpReply created = call(*service, "POST", "/api/notes", {{"title", title}});
      ASSERT_EQ(created.status, 200u) << created.body;
    }
    for (const char* name : {"Dóra", "Ede"}) {
      HttpReply created = call(*service, "POST", "/api/contacts", {{"name", name}});
      ASSERT_EQ(created.status, 200u) << created.body;
    }
    stop(*service);
  }
  // Returns the first notice whose kind starts with "catalog_", or a JSON null when there is none,
  // which is why callers check is_object() before reading fields.
  static nlohmann::json catalog_notice(const ServiceProcess& service) {
    HttpReply health = call(service, "GET", "/api/health");
    EXPECT_EQ(health.status, 200u);
    for (const auto& notice :
         nlohmann::json::parse(health.body).value("notices", nlohmann::json::array())) {
      if (notice["kind"].get<std::string>().starts_with("catalog_")) return notice;
    }
    return nullptr;
  }
  void expect_rows_back(const ServiceProcess& service) {
    EXPECT_EQ(listed(service, "/api/notes", "title"),
              (std::vector<std::string>{"egy", "kettő", "three"}));
    EXPECT_EQ(listed(service, "/api/contacts", "name"), (std::vector<std::string>{"Dóra", "Ede"}));
  }

  TempDir dir_;
  int started_ = 0;
};

TEST_F(CatalogSalvageServiceTest, AZeroedFirstPageStartsWithEveryRowBackAndTellsTheShare) {
  vault_with_notes_and_contacts();
  {
    // The inner block ends the descriptor's life before the service opens the file.
    auto fd = base::sys::open(catalog(), O_RDWR);
    ASSERT_TRUE(fd) << fd.error();
    // Overwrites the start of the file, where SQLite keeps its header, without changing the file's
    // length or the bytes after the first 4096.
    ASSERT_TRUE(base::sys::pwrite_all(fd->get(), std::string(4096, '\0'), 0));
  }
  auto service = start();
  const nlohmann::json notice = catalog_notice(*service);
  ASSERT_TRUE(notice.is_object()) << notice;
  EXPECT_EQ(notice["kind"], "catalog_damaged");
  // The test itself made five rows, three notes and two contacts; the count must be higher, so it
  // has to take in other rows of the catalog as well.
  EXPECT_GT(notice["rows_found"].get<std::uint64_t>(), 5u);
  EXPECT_EQ(notice["rows_recovered"], notice["rows_found"]);
  // Built from the notice's own numbers, so the test need not know the total: 40 of 40 would read
  // "40 of the 40 rows found in the file".
  const std::string share = notice["rows_recovered"].dump() + " of the " +
                            notice["rows_found"].dump() + " rows found in the file";
  EXPECT_NE(notice["message"].get<std::string>().find(share), std::string::npos) << notice;
  expect_rows_back(*service);
  stop(*service);

  // The notice stays until it is dismissed, and the next start tells the same share.
  auto again = start();
  const nlohmann::json kept = catalog_notice(*again);
  ASSERT_TRUE(kept.is_object()) << kept;
  EXPECT_EQ(kept["rows_found"], notice["rows_found"]);
  EXPECT_EQ(kept["rows_recovered"], notice["rows_recovered"]);
  EXPECT_EQ(kept["message"], notice["message"]);
  expect_rows_back(*again);
  stop(*again);
}

// The log as a crash leaves it when every page is still in it: a connection that writes the whole
// catalog anew (VACUUM) and runs no checkpoint, its log copied before it closes.
TEST_F(CatalogSalvageServiceTest, AnEmptiedCatalogBesideItsLogStartsWithEveryRowBack) {
  vault_with_notes_and_contacts();
  std::string wal;
  {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(catalog().c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // Automatic checkpoints go off before the VACUUM; otherwise its large commit could be copied
    // into the database at once. In WAL mode the rebuilt pages then stay in the log.
    ASSERT_EQ(
        sqlite3_exec(handle, "PRAGMA wal_autocheckpoint = 0; VACUUM", nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(handle);
    // Read while the connection is open, because closing the last one normally checkpoints the log
    // and deletes it. A failed read gives an empty string, which the size check below catches.
    wal = base::read_file(catalog().string() + "-wal").value_or("");
    sqlite3_close_v2(handle);
  }
  // Makes sure the saved log is large enough to plausibly hold the catalog before the only other
  // copy is cut away.
  ASSERT_GT(wal.size(), 100'000u);
  // The file stays in place with length zero, so the service meets an emptied catalog and not a
  // missing one.
  fs::resize_file(catalog(), 0);
  std::error_code ignored;
  // The shared-memory file is only an index of the log, which SQLite can rebuild. The close may
  // already have removed it, so an error here does not matter.
  fs::remove(catalog().string() + "-shm", ignored);
  // Put back after the close, which would otherwise have taken this log away too.
  ASSERT_TRUE(base::write_file(catalog().string() + "-wal", wal));

  auto service = start();
  const nlohmann::json notice = catalog_notice(*service);
  ASSERT_TRUE(notice.is_object()) << notice;
  EXPECT_EQ(notice["kind"], "catalog_emptied");
  // Together with the message checked below, this ties the recovered rows to the log, as the
  // catalog file itself had nothing left to read.
  EXPECT_GT(notice["log_pages"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(notice["rows_recovered"], notice["rows_found"]);
  EXPECT_NE(notice["message"].get<std::string>().find("from the log left beside it"),
            std::string::npos)
      << notice;
  expect_rows_back(*service);
  stop(*service);
}

}  // namespace
}  // namespace varmello::daemon
