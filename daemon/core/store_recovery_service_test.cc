// The real quendrial-service over a store that a crash, a bad copy or a full disk damaged: it
// starts and says what it found, it never answers a shorter list for a failed read, it answers
// a full disk as the server's want of room, and a clean stop leaves "catalog.db" whole on its
// own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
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

// A statement over a raw connection to a database file, for the fixtures and the checks.
struct RawDatabase {
  sqlite3* handle = nullptr;
  explicit RawDatabase(const fs::path& file, int flags = SQLITE_OPEN_READWRITE) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &handle, flags, nullptr), SQLITE_OK) << file;
  }
  ~RawDatabase() { sqlite3_close_v2(handle); }
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle);
      return out;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(statement);
    return out;
  }
};

class StoreRecoveryServiceTest : public ::testing::Test {
 protected:
  fs::path config_dir() const { return config_dir_override_.value_or(dir_.path() / "config"); }
  fs::path catalog() const { return config_dir() / "vault" / "catalog.db"; }
  std::map<std::string, std::string> environment() const {
    return {{"HOME", (dir_.path() / "home").string()},
            {"VARMELLO_CONFIG_DIR", (dir_.path() / "crash-root").string()},
            {"QUENDRIAL_CONFIG_DIR", ""}};
  }
  std::unique_ptr<ServiceProcess> start() {
    auto service = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--config-dir", config_dir().string(), "--bind", "127.0.0.1:0",
                                 "--isolated"},
        dir_.path() / ("stderr-" + std::to_string(++started_) + ".txt"), environment());
    EXPECT_TRUE(service->wait_until_listening()) << service->stderr_text();
    return service;
  }
  static void stop(ServiceProcess& service) {
    service.send_signal(SIGTERM);
    EXPECT_EQ(service.wait_exit(), 0) << service.stderr_text();
  }
  static HttpReply call(const ServiceProcess& service, const std::string& method,
                        const std::string& target, const std::string& body = {}) {
    std::map<std::string, std::string> headers{{"x-varmello-token", service.token()}};
    if (!body.empty()) headers["content-type"] = "application/json";
    return http_request(service.port(), method, target, headers, body);
  }
  static void create_note(const ServiceProcess& service, const std::string& title) {
    HttpReply created =
        call(service, "POST", "/api/notes", nlohmann::json{{"title", title}}.dump());
    ASSERT_EQ(created.status, 200u) << created.body;
  }
  static std::vector<std::string> note_titles(const ServiceProcess& service) {
    HttpReply listed = call(service, "GET", "/api/notes");
    EXPECT_EQ(listed.status, 200u) << listed.body;
    std::vector<std::string> titles;
    if (listed.status != 200u) return titles;
    for (const auto& note : nlohmann::json::parse(listed.body)) titles.push_back(note["title"]);
    std::sort(titles.begin(), titles.end());
    return titles;
  }
  // A service run that leaves three notes in the vault, stopped cleanly.
  void vault_with_notes() {
    auto service = start();
    for (const char* title : {"egy", "kettő", "three"}) create_note(*service, title);
    stop(*service);
  }
  // Folds whatever log is left into the file, so that the damage the test makes is not undone
  // by a log that still holds the pages.
  void fold_log() {
    RawDatabase database(catalog());
    database.column("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  static void overwrite(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
    auto fd = base::sys::open(file, O_RDWR);
    ASSERT_TRUE(fd) << fd.error();
    ASSERT_TRUE(base::sys::pwrite_all(fd->get(), bytes, offset));
  }
  std::vector<fs::path> set_aside_files() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(catalog().parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("catalog.db.corrupt-") && !name.ends_with("-wal") &&
          !name.ends_with("-shm")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }
  static nlohmann::json health_notices(const ServiceProcess& service) {
    HttpReply health = call(service, "GET", "/api/health");
    EXPECT_EQ(health.status, 200u);
    auto answer = nlohmann::json::parse(health.body);
    return answer.contains("notices") ? answer["notices"] : nlohmann::json();
  }

  TempDir dir_;
  std::optional<fs::path> config_dir_override_;
  int started_ = 0;
};

TEST_F(StoreRecoveryServiceTest, AZeroedCatalogHeaderStartsWithTheNotesBackAndSaysSo) {
  vault_with_notes();
  fold_log();
  overwrite(catalog(), 0, std::string(100, '\0'));
  const std::string damaged = base::read_file(catalog()).value_or("");

  auto service = start();
  nlohmann::json notices = health_notices(*service);
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["kind"], "catalog_damaged");
  EXPECT_EQ(notices[0]["file"], catalog().string());
  EXPECT_EQ(notices[0]["header_mended"], true);
  EXPECT_NE(notices[0]["message"].get<std::string>().find(catalog().string()), std::string::npos);
  EXPECT_EQ(note_titles(*service), (std::vector<std::string>{"egy", "kettő", "three"}));
  // The start-up output names the file too.
  EXPECT_NE(service->stderr_text().find(catalog().string()), std::string::npos);

  const std::vector<fs::path> aside = set_aside_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].string(), notices[0]["set_aside"]);
  EXPECT_EQ(base::read_file(aside[0]).value_or(""), damaged);
  stop(*service);

  // The next start, another process, still says so, until the user dismisses the notice; the
  // set-aside copy stays.
  auto again = start();
  nlohmann::json kept = health_notices(*again);
  ASSERT_EQ(kept.size(), 1u) << kept;
  EXPECT_EQ(kept[0]["kind"], "catalog_damaged");
  EXPECT_EQ(kept[0]["set_aside"], aside[0].string());
  EXPECT_EQ(note_titles(*again).size(), 3u);
  HttpReply dismissed = call(*again, "DELETE", "/api/health/notices/catalog");
  EXPECT_EQ(dismissed.status, 200u) << dismissed.body;
  EXPECT_EQ(dismissed.body, R"({"ok":true})");
  EXPECT_TRUE(health_notices(*again).is_null());
  stop(*again);
  EXPECT_TRUE(fs::exists(aside[0]));

  // Then a plain start.
  auto plain = start();
  EXPECT_TRUE(health_notices(*plain).is_null());
  EXPECT_EQ(note_titles(*plain).size(), 3u);
  stop(*plain);
}

// A start killed at each step of the recovery of a damaged catalog: whichever start finishes the
// recovery, every later one shows its notice with the set-aside copy, and the notes are back.
TEST_F(StoreRecoveryServiceTest, ARecoveryKilledAtAnyStepIsStillToldByTheNextStart) {
  vault_with_notes();
  fold_log();
  overwrite(catalog(), 0, std::string(100, '\0'));
  const fs::path pristine = dir_.path() / "pristine";
  fs::copy(config_dir(), pristine, fs::copy_options::recursive);
  const fs::path folder = catalog().parent_path();
  // The moment of the kill: as soon as the process runs, then as each file of the recovery
  // appears beside the catalog, then once it listens.
  const std::vector<std::string> moments = {"", "catalog.db.recovering", "catalog.db.notice",
                                            "listening"};
  for (const std::string& moment : moments) {
    SCOPED_TRACE("killed at: " + (moment.empty() ? std::string("the start") : moment));
    fs::remove_all(config_dir());
    fs::copy(pristine, config_dir(), fs::copy_options::recursive);
    {
      ServiceProcess doomed(
          {"--config-dir", config_dir().string(), "--bind", "127.0.0.1:0", "--isolated"},
          dir_.path() / ("killed-" + std::to_string(++started_) + ".txt"), environment());
      if (moment == "listening") {
        EXPECT_TRUE(doomed.wait_until_listening()) << doomed.stderr_text();
      } else if (!moment.empty()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polled against a deadline; a step over before the poll saw it ends at listening.
        while (!fs::exists(folder / moment) && std::chrono::steady_clock::now() < deadline &&
               !doomed.wait_until_listening(std::chrono::milliseconds(1))) {
        }
      }
      doomed.send_signal(SIGKILL);
      doomed.wait_exit();
    }
    auto service = start();
    nlohmann::json notices = health_notices(*service);
    ASSERT_EQ(notices.size(), 1u) << notices;
    EXPECT_EQ(notices[0]["kind"], "catalog_damaged");
    EXPECT_TRUE(fs::exists(notices[0]["set_aside"].get<std::string>())) << notices[0];
    EXPECT_EQ(note_titles(*service), (std::vector<std::string>{"egy", "kettő", "three"}));
    stop(*service);
  }
}

// A file that was never a database: the service starts, and the file stays as it was beside it.
TEST_F(StoreRecoveryServiceTest, AFileThatIsNotADatabaseNoLongerStopsEveryStart) {
  const std::string damaged = "this is not an SQLite database, and it must stay as it is\n";
  fs::create_directories(catalog().parent_path());
  ASSERT_TRUE(base::write_file(catalog(), damaged));
  auto service = start();
  nlohmann::json notices = health_notices(*service);
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["kind"], "catalog_damaged");
  EXPECT_EQ(notices[0]["rows_recovered"], 0);
  create_note(*service, "new");
  const std::vector<fs::path> aside = set_aside_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(base::read_file(aside[0]).value_or(""), damaged);
  stop(*service);
}

TEST_F(StoreRecoveryServiceTest, AnEmptiedCatalogIsSetAsideAndTheServiceStartsEmptyWithANotice) {
  vault_with_notes();
  fs::resize_file(catalog(), 0);

  auto service = start();
  nlohmann::json notices = health_notices(*service);
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["kind"], "catalog_emptied");
  EXPECT_EQ(note_titles(*service), std::vector<std::string>{});
  const std::vector<fs::path> aside = set_aside_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fs::file_size(aside[0]), 0u);
  stop(*service);
}

// The transfer journal that does not read is set aside like the catalog and the page is told;
// one that cannot be opened at all (here a folder in its place) is left as it is, and the page
// learns that jobs will not outlive the run.
TEST_F(StoreRecoveryServiceTest, ATransferJournalThatDoesNotReadIsNamedInTheHealthNotices) {
  const fs::path journal = config_dir() / "vault" / "transfers" / "transfers.db";
  const std::string damaged = "not a transfer journal\n";
  fs::create_directories(journal.parent_path());
  ASSERT_TRUE(base::write_file(journal, damaged));
  {
    auto service = start();
    nlohmann::json notices = health_notices(*service);
    ASSERT_EQ(notices.size(), 1u) << notices;
    EXPECT_EQ(notices[0]["kind"], "transfers_damaged");
    EXPECT_EQ(notices[0]["file"], journal.string());
    EXPECT_EQ(notices[0]["jobs_recovered"], 0);
    const fs::path aside = notices[0]["set_aside"].get<std::string>();
    EXPECT_EQ(base::read_file(aside).value_or(""), damaged);
    EXPECT_EQ(call(*service, "GET", "/api/transfers").status, 200u);
    stop(*service);
  }
  fs::remove(journal);
  fs::create_directories(journal);
  auto service = start();
  nlohmann::json notices = health_notices(*service);
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["kind"], "transfers_unavailable");
  EXPECT_FALSE(notices[0]["reason"].get<std::string>().empty());
  EXPECT_NE(notices[0]["message"].get<std::string>().find("do not survive a restart"),
            std::string::npos)
      << notices[0]["message"];
  EXPECT_TRUE(fs::is_directory(journal));
  stop(*service);
}

// A page of the notes table zeroed under the running service: the list is an error, never a
// shorter answer; the page is told the next start recovers the catalog, and it does.
TEST_F(StoreRecoveryServiceTest, ANotesListWithADamagedPageIsAnErrorNotAnEmptyList) {
  vault_with_notes();
  auto service = start();
  fold_log();
  {
    RawDatabase database(catalog());
    const std::int64_t root_page = std::stoll(
        database.column("SELECT rootpage FROM sqlite_schema WHERE name = 'notes'").at(0));
    const std::int64_t page_size = std::stoll(database.column("PRAGMA page_size").at(0));
    ASSERT_GT(root_page, 1);
    overwrite(catalog(), static_cast<std::uint64_t>((root_page - 1) * page_size),
              std::string(static_cast<std::size_t>(page_size), '\0'));
    // A write of this other connection makes the service's drop the pages it holds.
    database.column("CREATE TABLE IF NOT EXISTS touched (x)");
  }

  HttpReply listed = call(*service, "GET", "/api/notes");
  EXPECT_EQ(listed.status, 500u) << listed.body;
  EXPECT_NE(listed.body.find("malformed"), std::string::npos) << listed.body;
  nlohmann::json notices = health_notices(*service);
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["kind"], "catalog_check_pending");
  EXPECT_NE(notices[0]["message"].get<std::string>().find("at the next start"), std::string::npos)
      << notices[0]["message"];
  stop(*service);

  auto again = start();
  nlohmann::json recovered = health_notices(*again);
  ASSERT_EQ(recovered.size(), 1u) << recovered;
  EXPECT_EQ(recovered[0]["kind"], "catalog_damaged");
  EXPECT_EQ(set_aside_files().size(), 1u);
  EXPECT_EQ(call(*again, "GET", "/api/notes").status, 200u);
  create_note(*again, "after");
  stop(*again);
}

// catalog.db deleted beside the rest of the vault: the service starts without making a new one,
// says so, answers 503 with that notice where the catalog is needed, and makes an empty catalog
// only when the user asks.
TEST_F(StoreRecoveryServiceTest, ADeletedCatalogIsNotReplacedUntilTheUserAsks) {
  {
    auto service = start();
    HttpReply made = call(*service, "POST", "/api/vault/init",
                          nlohmann::json{{"password", "correct horse"}}.dump());
    ASSERT_EQ(made.status, 200u) << made.body;
    create_note(*service, "before");
    stop(*service);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(catalog().string() + suffix);

  auto service = start();
  EXPECT_FALSE(fs::exists(catalog()));
  nlohmann::json notices = health_notices(*service);
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["kind"], "catalog_missing");
  EXPECT_EQ(notices[0]["file"], catalog().string());
  HttpReply listed = call(*service, "GET", "/api/notes");
  EXPECT_EQ(listed.status, 503u) << listed.body;
  EXPECT_NE(listed.body.find("is missing"), std::string::npos) << listed.body;
  EXPECT_NE(listed.body.find(catalog().string()), std::string::npos) << listed.body;
  EXPECT_FALSE(fs::exists(catalog()));

  HttpReply created = call(*service, "POST", "/api/health/notices/catalog/empty-catalog");
  EXPECT_EQ(created.status, 200u) << created.body;
  EXPECT_TRUE(fs::exists(catalog()));
  EXPECT_TRUE(health_notices(*service).is_null());
  EXPECT_EQ(note_titles(*service), std::vector<std::string>{});
  create_note(*service, "new");
  HttpReply twice = call(*service, "POST", "/api/health/notices/catalog/empty-catalog");
  EXPECT_EQ(twice.status, 409u) << twice.body;
  stop(*service);

  auto again = start();
  EXPECT_TRUE(health_notices(*again).is_null());
  EXPECT_EQ(note_titles(*again), std::vector<std::string>{"new"});
  stop(*again);
}

// "vault-meta.json" deleted beside a stored secret: every start says so, and no new vault is set
// up over the secret its key sealed.
TEST_F(StoreRecoveryServiceTest, AMissingKeyFileBesideASecretIsToldAndNoNewVaultIsMade) {
  const fs::path meta = config_dir() / "vault" / "vault-meta.json";
  {
    auto service = start();
    ASSERT_EQ(call(*service, "POST", "/api/vault/init",
                   nlohmann::json{{"password", "correct horse"}}.dump())
                  .status,
              200u);
    HttpReply stored =
        call(*service, "POST", "/api/vault/secrets",
             nlohmann::json{{"name", "bank"}, {"kind", "password"}, {"value", "s3cret"}}.dump());
    ASSERT_EQ(stored.status, 200u) << stored.body;
    stop(*service);
  }
  fs::remove(meta);

  auto service = start();
  nlohmann::json notices = health_notices(*service);
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["kind"], "vault_key_file_missing");
  EXPECT_EQ(notices[0]["file"], meta.string());
  EXPECT_NE(notices[0]["message"].get<std::string>().find("1 secrets"), std::string::npos)
      << notices[0];
  HttpReply refused = call(*service, "POST", "/api/vault/init",
                           nlohmann::json{{"password", "another password"}}.dump());
  EXPECT_NE(refused.status, 200u);
  EXPECT_NE(refused.body.find("cannot be set up over them"), std::string::npos) << refused.body;
  EXPECT_FALSE(fs::exists(meta));
  stop(*service);
}

TEST_F(StoreRecoveryServiceTest, ACleanStopLeavesEveryWriteInTheCatalogFileAlone) {
  auto service = start();
  create_note(*service, "a mentés előtti jegyzet");
  stop(*service);

  // The way users back up: the database file copied on its own, without its log.
  const fs::path copy = dir_.path() / "backup" / "catalog.db";
  fs::create_directories(copy.parent_path());
  fs::copy_file(catalog(), copy);
  RawDatabase database(copy, SQLITE_OPEN_READONLY);
  EXPECT_EQ(database.column("SELECT title FROM notes"),
            std::vector<std::string>{"a mentés előtti jegyzet"});
  // The transfer journal too: its log is empty, or gone when its last connection closed.
  const fs::path journal_log = config_dir() / "vault" / "transfers" / "transfers.db-wal";
  EXPECT_TRUE(!fs::exists(journal_log) || fs::file_size(journal_log) == 0u);
}

// A small file system the test mounts (as root) holds the whole configuration; once it is full,
// a write answers 507 with the full disk named, never a client error.
TEST_F(StoreRecoveryServiceTest, AFullDiskAnswers507AndSaysTheDiskIsFull) {
  const fs::path disk = dir_.path() / "disk";
  fs::create_directories(disk);
  if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=24m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the mount permission)";
  }
  struct Unmount {
    fs::path disk;
    ~Unmount() { ::umount2(disk.c_str(), MNT_DETACH); }
  } unmount{disk};
  config_dir_override_ = disk / "config";
  auto service = start();
  create_note(*service, "before");

  // Every block of the file system taken.
  {
    auto filler = base::sys::open(disk / "filler", O_WRONLY | O_CREAT, 0600);
    ASSERT_TRUE(filler);
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{1}}) {
      const std::string bytes(chunk, 'f');
      while (base::sys::write_all(filler->get(), bytes)) {
      }
    }
  }
  // Notes larger than the log's room, until one needs more disk.
  const std::string body(1'500'000, 'n');
  HttpReply refused;
  for (int attempt = 0; attempt < 6 && refused.status != 507u; ++attempt) {
    refused = call(*service, "POST", "/api/notes",
                   nlohmann::json{{"title", "big"}, {"body", body}}.dump());
    ASSERT_TRUE(refused.status == 200u || refused.status == 507u) << refused.body;
  }
  EXPECT_EQ(refused.status, 507u);
  EXPECT_NE(refused.body.find("Megtelt a lemez (The disk is full)"), std::string::npos)
      << refused.body;
  service->send_signal(SIGTERM);
  EXPECT_EQ(service->wait_exit(), 0) << service->stderr_text();
}

}  // namespace
}  // namespace varmello::daemon
