// The single-file security scan over real files in a temporary folder.

#include "daemon/shares/security_scan.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::json_of;

constexpr std::string_view kEicar =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// Runs scans through the HTTP route rather than by calling the function, so query parsing and
// error statuses are covered too. `config_` is declared before `api_` because the harness is built
// from its path, and so it also outlives the harness.
class SecurityScanTest : public ::testing::Test {
 protected:
  nlohmann::json scan(const fs::path& path) {
    // The path goes into the query unescaped, so test file names must keep to characters that need
    // no escaping.
    auto response = api_.get("/api/security/scan?uri=" + path.string());
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path path = files_.path() / name;
    EXPECT_TRUE(base::write_file(path, bytes));
    return path;
  }

  varmello::base::testing::TempDir config_;
  varmello::base::testing::TempDir files_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(SecurityScanTest, VerdictsByContentAndName) {
  // The 68-byte signature after 1,048,508 bytes ends exactly at 1,048,576, the last byte the scan
  // reads; one more byte of padding pushes its end out of reach.
  const std::string at_edge = std::string(1'048'508, 'a') + std::string(kEicar);
  const std::string past_edge = std::string(1'048'509, 'a') + std::string(kEicar);
  // No row expects "clean": these files are not in the vault catalog, so the backup check alone
  // already gives "warning", and only a signature or a double extension goes above it.
  const struct {
    std::string name;
    std::string content;
    std::string status;
    std::string first_key;
    std::string second_key;
  } cases[] = {
      {"report.pdf", "plain", "warning", "signature", "extension"},
      {"eicar.com", std::string(kEicar), "alert", "eicar", "extension"},
      {"edge.bin", at_edge, "alert", "eicar", "extension"},
      {"past.bin", past_edge, "warning", "signature", "extension"},
      {"invoice.PDF.EXE", "x", "alert", "signature", "double_ext"},
      {"letter.doc.exe", "x", "warning", "signature", "executable"},
      {"run.sh", std::string(kEicar), "alert", "eicar", "executable"},
      {"backup.tar.gz", "x", "warning", "signature", "extension"},
  };
  for (const auto& [name, content, status, first_key, second_key] : cases) {
    SCOPED_TRACE(name);
    auto answer = scan(file(name, content));
    EXPECT_EQ(answer["status"], status);
    ASSERT_EQ(answer["checks"].size(), 3u);
    EXPECT_EQ(answer["checks"][0]["key"], first_key);
    EXPECT_EQ(answer["checks"][1]["key"], second_key);
    EXPECT_EQ(answer["checks"][2]["key"], "backup_321");
    EXPECT_EQ(answer["checks"][2]["status"], "warn");
    EXPECT_EQ(answer["name"], name);
    EXPECT_EQ(answer["blake3"].get<std::string>().size(), 64u);
    EXPECT_EQ(answer["redundancy"], "Unknown");
  }
}

TEST_F(SecurityScanTest, FoldersAndRefusals) {
  fs::create_directories(files_.path() / "media");
  // Appending an empty element adds a trailing slash, which leaves the path without a file name,
  // so "media" must come from its parent path.
  auto folder = scan(files_.path() / "media" / "");
  EXPECT_EQ(folder["name"], "media");
  EXPECT_EQ(folder["size"], 0);
  EXPECT_EQ(folder["blake3"], "");
  EXPECT_EQ(folder["checks"][0]["key"], "signature");

  auto remote = api_.get("/api/security/scan?uri=sftp://host/a.txt");
  EXPECT_EQ(remote.status, 400u);
  EXPECT_EQ(error_of(remote), "Security scan supports local and mounted drive files");
  EXPECT_EQ(api_.get("/api/security/scan?uri=" + (files_.path() / "none.txt").string()).status,
            400u);
  // Without `uri` the request fails while the query is read, before a scan starts.
  EXPECT_EQ(api_.get("/api/security/scan").status, 400u);
}

}  // namespace
}  // namespace varmello::daemon
