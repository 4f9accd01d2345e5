// A child process moving a 1 GiB file is killed with SIGKILL at random points; after every
// restart the job goes on from its checkpoint, and the move never loses the file.

#include <gtest/gtest.h>

#include <signal.h>

#include <random>

#include "base/file_io.h"
#include "base/process.h"
#include "transfer/item_copy.h"
#include "transfer/test_util_for_test.h"

namespace varmello::transfer {
namespace {

using namespace test_support;

constexpr std::uint64_t kFileSize = 1024ull * 1024 * 1024;

base::ProcessOutput run_child(const fs::path& journal, const fs::path& source, const fs::path& dest,
                              std::chrono::milliseconds timeout) {
  base::ProcessRequest request{
      .program = TRANSFER_CRASH_CHILD,
      .args = {journal.string(), source.string(), dest.string()},
      .timeout = timeout,
  };
  auto output = base::run_process(request);
  EXPECT_TRUE(output) << output.error();
  return output ? *output : base::ProcessOutput{};
}

// The sidecar's bytes_written, when the partial file and its sidecar are there.
std::optional<std::uint64_t> checkpoint_of(const fs::path& dest_dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dest_dir, error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(".varmello-resume-") || !name.ends_with(".part.meta")) continue;
    auto text = base::read_file(entry.path());
    if (!text) return std::nullopt;
    auto meta = base::json::read_json<ResumePartMeta>(*text);
    if (!meta) return std::nullopt;
    return meta->bytes_written;
  }
  return std::nullopt;
}

class CrashSafetyTest : public TransferSandbox {};

TEST_F(CrashSafetyTest, KilledMoveResumesFromItsCheckpointAndNeverLosesTheFile) {
  fs::path source = root() / "src" / "huge.bin";
  fs::path dest_dir = root() / "dst";
  fs::path dest = dest_dir / "huge.bin";
  fs::path journal = root() / "journal";
  write_pattern_file(source, kFileSize, 77);
  const std::string original = file_hash(source);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> kill_after_ms(100, 450);
  std::optional<std::uint64_t> last_checkpoint;
  int kills = 0;
  bool resumed_past_zero = false;
  for (int round = 0; round < 5; ++round) {
    int after = kill_after_ms(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(after) +
                 " ms");
    base::ProcessOutput output =
        run_child(journal, source, dest_dir, std::chrono::milliseconds(after));
    if (!output.timed_out) {
      // The job got to its end before this kill: nothing more to interrupt.
      EXPECT_EQ(output.exit_code, 0) << output.stdout_text << output.stderr_text;
      break;
    }
    EXPECT_EQ(output.signal, SIGKILL);
    ++kills;
    // A move never leaves the file nowhere: the source is there until a verified copy is.
    bool source_there = fs::exists(source);
    if (!source_there) {
      ASSERT_TRUE(fs::exists(dest));
      EXPECT_EQ(file_hash(dest), original);
    }
    // Each restart goes on from the previous checkpoint: the checkpoint never goes back.
    std::optional<std::uint64_t> checkpoint = checkpoint_of(dest_dir);
    if (checkpoint) {
      if (last_checkpoint) {
        EXPECT_GE(*checkpoint, *last_checkpoint);
      }
      if (last_checkpoint && *last_checkpoint > 0 && *checkpoint >= *last_checkpoint) {
        resumed_past_zero = true;
      }
      last_checkpoint = checkpoint;
    }
  }
  // A kill may have come just after the move finished (source removed, job completed);
  // otherwise one more start, left alone, finishes it.
  if (fs::exists(source)) {
    base::ProcessOutput last = run_child(journal, source, dest_dir, std::chrono::minutes(3));
    EXPECT_FALSE(last.timed_out);
    EXPECT_EQ(last.exit_code, 0) << last.stdout_text << last.stderr_text;
  }
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(file_hash(dest), original);
  EXPECT_TRUE(leftover_part_files(root()).empty());
  EXPECT_GE(kills, 1);
  if (kills >= 2 && last_checkpoint) {
    EXPECT_TRUE(resumed_past_zero);
  }
}

}  // namespace
}  // namespace varmello::transfer
