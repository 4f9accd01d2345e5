// SIGKILL of the service while a copy job runs and audit events are being appended; the next
// start resumes the job to its end and the audit chain still verifies.

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <regex>

#include "base/eventually_test_support.h"
#include "base/process.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Together 384 MiB, enough work for the kill to land before the copy ends; the test checks below
// that it did.
constexpr int kFileCount = 48;
constexpr std::size_t kFileSize = 8 * 1024 * 1024;

// Names starting with a dot are not counted. Errors go to the error code instead of being thrown,
// since the copy changes the folder during the walk, and a missing root counts as zero.
std::size_t files_under(const fs::path& root) {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && !it->path().filename().string().starts_with(".")) ++count;
  }
  return count;
}

TEST(CrashSafety, KilledServiceResumesTheJobAndKeepsTheAuditChain) {
  TempDir dir;
  const fs::path source = dir.path() / "source";
  const fs::path dest = dir.path() / "dest";
  fs::create_directories(source);
  fs::create_directories(dest);
  std::string block(kFileSize, '\0');
  for (int i = 0; i < kFileCount; ++i) {
    // Here j is a multiple of 4096, so the cast to char leaves just i: in file 5 the byte at every
    // 4096th offset is 5, which makes the files differ from one another.
    for (std::size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i + j);
    std::ofstream(source / ("file-" + std::to_string(i)), std::ios::binary) << block;
  }

  std::string job_id;
  {
    ServiceProcess child(crash_child_program(),
                         {"run", (dir.path() / "config").string(), source.string(), dest.string()},
                         dir.path() / "run-stderr.txt");
    // The closing line feed is required, so that an id still arriving on the output is not taken
    // half read.
    static const std::regex kJobLine(R"(job ([0-9a-f-]+)\n)");
    std::smatch match;
    ASSERT_TRUE(base::testing::eventually([&] {
      const std::string out = child.stdout_text();
      if (!std::regex_search(out, match, kJobLine)) return false;
      // The match points into out, which is destroyed when this call returns, so the id is copied
      // at once.
      job_id = match[1];
      return true;
    })) << child.stdout_text()
        << child.stderr_text();
    // Kill as soon as the copy has made progress, in the middle of the job and of the appends.
    ASSERT_TRUE(base::testing::eventually([&] { return files_under(dest) >= 1; }));
    child.send_signal(SIGKILL);
    EXPECT_EQ(child.wait_exit(), -SIGKILL);
  }
  // With all 48 files present there would be nothing left to resume.
  EXPECT_LT(files_under(dest), static_cast<std::size_t>(kFileCount))
      << "the job ended before the kill";

  // The second run gets the same configuration folder and the job's id; the first process has been
  // waited for, so the two do not overlap.
  ServiceProcess again(crash_child_program(), {"resume", (dir.path() / "config").string(), job_id},
                       dir.path() / "resume-stderr.txt");
  ASSERT_EQ(again.wait_exit(std::chrono::seconds(180)), 0) << again.stderr_text();
  const std::string report = again.stdout_text();
  EXPECT_NE(report.find("status \"completed\" audit_valid true"), std::string::npos)
      << report << again.stderr_text();
  std::smatch entries;
  ASSERT_TRUE(std::regex_search(report, entries, std::regex(R"(entries (\d+))")));
  EXPECT_GT(std::stoul(entries[1]), 0u) << "no audit event was appended before the kill";
  for (int i = 0; i < kFileCount; ++i) {
    const fs::path copied = dest / "source" / ("file-" + std::to_string(i));
    ASSERT_TRUE(fs::exists(copied)) << copied;
    // A file the kill cut short and the resumed job did not complete would fail here.
    EXPECT_EQ(fs::file_size(copied), kFileSize);
  }
}

}  // namespace
}  // namespace varmello::daemon
