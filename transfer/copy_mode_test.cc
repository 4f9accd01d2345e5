// The permission bits of a copy job's copies, whatever the umask the service runs under.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using core::TransferJobStatus;
using namespace test_support;

constexpr std::uint64_t kMiB = 1024 * 1024;

class CopyModeTest : public TransferSandbox {};

// A copy is never readable by more users than its source: a private file's copy stays private,
// small or large, whatever the umask. No bit is added to what a new file gets, and the owner's
// bits are those of a new file (a read-only source's copy stays writable by its owner).
TEST_F(CopyModeTest, ACopyIsNeverWiderThanItsSource) {
  for (mode_t mask : {mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE(::testing::Message() << std::oct << "umask " << mask);
    const fs::path source = root() / ("src_" + std::to_string(mask)) / "tree";
    const fs::path dest = root() / ("dst_" + std::to_string(mask));
    struct File {
      std::string name;
      std::uint64_t size;
      mode_t mode;
      mode_t copied;
    };
    const mode_t made = 0666 & ~mask;
    const std::vector<File> files = {{"private.txt", 100, 0600, 0600},
                                     {"private_large.bin", 5 * kMiB, 0600, 0600},
                                     {"group.txt", 100, 0640, 0640 & made},
                                     {"read_only.txt", 100, 0444, 0644 & made},
                                     {"read_only_large.bin", 5 * kMiB, 0444, 0644 & made},
                                     {"script.sh", 100, 0755, 0755 & made},
                                     {"open.txt", 100, 0666, made}};
    for (const File& file : files) {
      write_pattern_file(source / file.name, file.size, file.size);
      ASSERT_EQ(::chmod((source / file.name).c_str(), file.mode), 0);
    }
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    const mode_t previous = ::umask(mask);
    core::TransferJob job = run_to_end(runtime, manager,
                                       {.sources = {source.string()},
                                        .dest_dir = "local://" + dest.string(),
                                        .mode = core::TransferMode::copy,
                                        .verify_after_copy = true});
    ::umask(previous);
    EXPECT_EQ(job.status, TransferJobStatus::completed);
    for (const File& file : files) {
      struct stat info {};
      ASSERT_EQ(::stat((dest / "tree" / file.name).c_str(), &info), 0) << file.name;
      EXPECT_EQ(info.st_mode & 07777, file.copied) << file.name;
    }
  }
}

}  // namespace
}  // namespace varmello::transfer
