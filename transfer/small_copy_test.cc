// Small files copied by a job: a copy being written has no name in its folder (nothing to see
// there half done, nothing left behind when the copy stops), a copy that fails part-way leaves
// nothing of itself, and a verified copy whose bytes differ from its source's is never put in
// place, whether it is new or replaces a file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/syscall.h"
#include "transfer/item_copy.h"
#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using core::TransferItemStatus;
using namespace test_support;

class SmallCopyTest : public TransferSandbox {
 protected:
  core::CreateTransferRequest request(const fs::path& source, const fs::path& dest,
                                      core::TransferMode mode, bool verify) {
    core::CreateTransferRequest create{
        .sources = {source.string()},
        .dest_dir = "local://" + dest.string(),
        .mode = mode,
        .verify_after_copy = verify,
    };
    create.options.max_retries = 0;
    create.options.concurrency = 1;
    return create;
  }
};

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Opens for writing the copy this process is writing into `folder`: a file without a name there
// ("#inode (deleted)" in /proc) or a temporary one.
base::UniqueFd open_copy_in_progress(const fs::path& folder) {
  const fs::path canonical = fs::canonical(folder);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    fs::path target = fs::read_symlink(entry.path(), error);
    if (error || target.parent_path() != canonical) continue;
    const std::string name = target.filename().string();
    if (!name.starts_with("#") && !name.starts_with(".varmello-copy-")) continue;
    int fd = ::open(entry.path().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) return base::UniqueFd(fd);
  }
  return base::UniqueFd();
}

const struct {
  const char* name;
  core::TransferMode mode;
  bool verify;
} kKinds[] = {{"verified copy", core::TransferMode::copy, true},
              {"unverified copy", core::TransferMode::copy, false},
              {"verified move", core::TransferMode::move, true}};

// While a file is written, the folder shows only finished files: no half copy under its own
// name or any other.
TEST_F(SmallCopyTest, ACopyBeingWrittenHasNoNameInItsFolder) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const fs::path source = root() / kind.name / "src" / "album";
    const fs::path dest = root() / kind.name / "dst";
    write_pattern_file(source / "first.bin", 100, 1);
    write_pattern_file(source / "second.bin", 3 * kSmallFileBlock, 2);
    const std::string second_hash = file_hash(source / "second.bin");
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    std::mutex seen_mutex;
    std::set<std::string> seen;
    bool looked = false;
    manager.state().write_fault = [&](const fs::path& target, std::uint64_t offset) {
      if (target.filename() == "second.bin" && offset > 0) {
        std::lock_guard lock(seen_mutex);
        seen.merge(names_in(target.parent_path()));
        looked = true;
      }
      return std::optional<int>();
    };
    core::TransferJob job =
        run_to_end(runtime, manager, request(source, dest, kind.mode, kind.verify));
    EXPECT_EQ(job.status, core::TransferJobStatus::completed);
    std::lock_guard lock(seen_mutex);
    EXPECT_TRUE(looked);
    for (const std::string& name : seen) EXPECT_EQ(name, "first.bin");
    EXPECT_EQ(names_in(dest / "album"), (std::set<std::string>{"first.bin", "second.bin"}));
    EXPECT_EQ(file_hash(dest / "album" / "second.bin"), second_hash);
  }
}

// A write that fails part-way through a file fails its item and leaves nothing of the copy:
// neither the final name nor a temporary file; the source stays.
TEST_F(SmallCopyTest, ACopyFailingPartWayLeavesNothingOfItself) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const fs::path source = root() / kind.name / "src" / "album";
    const fs::path dest = root() / kind.name / "dst";
    write_pattern_file(source / "first.bin", 100, 1);
    write_pattern_file(source / "second.bin", 3 * kSmallFileBlock, 2);
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().write_fault = [](const fs::path& target, std::uint64_t offset) {
      return target.filename() == "second.bin" && offset >= 2 * kSmallFileBlock
                 ? std::optional<int>(EIO)
                 : std::nullopt;
    };
    core::TransferJob job =
        run_to_end(runtime, manager, request(source, dest, kind.mode, kind.verify));
    EXPECT_EQ(job.status, core::TransferJobStatus::completed_with_errors);
    EXPECT_EQ(job.failed_files, 1u);
    EXPECT_EQ(names_in(dest / "album"), std::set<std::string>{"first.bin"});
    EXPECT_TRUE(fs::exists(source / "second.bin"));
    EXPECT_TRUE(leftover_part_files(root()).empty());
  }
}

// The copy is changed behind the writer's back (as a faulty disk or driver would): one of a
// single block gets bytes past its end, one of several blocks a changed first byte. The
// verification fails the item, names the source's hash, and puts nothing in place: a new
// destination stays free, a replaced one keeps its old content.
TEST_F(SmallCopyTest, AVerifiedCopyThatDiffersFromItsSourceIsNeverPutInPlace) {
  struct Case {
    const char* name;
    std::uint64_t size;
    bool replaces;
  };
  const Case cases[] = {{"one block, longer copy", 4096, false},
                        {"three blocks, changed byte", 3 * kSmallFileBlock, false},
                        {"one block replacing a file, longer copy", 4096, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path source = root() / test.name / "src" / "photo.jpg";
    const fs::path dest = root() / test.name / "dst";
    write_pattern_file(source, test.size, 5);
    const std::string source_hash = file_hash(source);
    if (test.replaces) write_text(std::string(test.name) + "/dst/photo.jpg", "the old photo");
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    std::atomic<bool> changed{false};
    manager.state().write_fault = [&](const fs::path& target, std::uint64_t offset) {
      // Before the first block's write the copy is empty: bytes put past the block's end stay
      // after it. Before a later block's write, the first byte is already written.
      const bool one_block = test.size <= kSmallFileBlock;
      if (changed.load() || (one_block ? offset != 0 : offset == 0)) return std::optional<int>();
      base::UniqueFd copy = open_copy_in_progress(target.parent_path());
      if (!copy) return std::optional<int>();
      std::string bytes = "extra";
      off_t at = static_cast<off_t>(test.size);
      if (!one_block) {
        bytes = std::string(1, static_cast<char>(~read_text(source)[0]));
        at = 0;
      }
      changed = ::pwrite(copy.get(), bytes.data(), bytes.size(), at) ==
                static_cast<ssize_t>(bytes.size());
      return std::optional<int>();
    };
    core::CreateTransferRequest create =
        request(source, dest, core::TransferMode::copy, /*verify=*/true);
    create.conflict_policy = core::ConflictPolicy::overwrite;
    core::TransferJob job = run_to_end(runtime, manager, create);
    ASSERT_TRUE(changed.load());
    ASSERT_EQ(job.items.size(), 1u);
    EXPECT_EQ(job.items[0].status, TransferItemStatus::failed);
    const std::string error = job.items[0].error.value_or("");
    EXPECT_TRUE(error.starts_with("BLAKE3 verification mismatch after copy (")) << error;
    EXPECT_TRUE(error.ends_with(" != " + source_hash + ")")) << error;
    if (test.replaces) {
      EXPECT_EQ(read_text(dest / "photo.jpg"), "the old photo");
    } else {
      EXPECT_FALSE(fs::exists(dest / "photo.jpg"));
    }
    EXPECT_TRUE(leftover_part_files(root() / test.name).empty());
    EXPECT_EQ(file_hash(source), source_hash);
  }
}

// Workers side by side copy into different folders: the files of a folder go to one worker, one
// after another, instead of being shared by two that would wait on each other's hold on the
// folder. Ten folders of 100 files, four workers: the job's first folder is written by one thread.
TEST_F(SmallCopyTest, FourWorkersLeaveAFoldersFilesToOneOfThem) {
  const fs::path source = root() / "src" / "tree";
  const fs::path dest = root() / "dst";
  constexpr int kFolders = 10;
  constexpr int kFilesPerFolder = 100;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const std::string name = "d" + std::to_string(folder) + "/f" + std::to_string(file);
      write_text("src/tree/" + name, "file " + name);
    }
  }
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  std::mutex writers_mutex;
  std::map<fs::path, std::set<std::thread::id>> writers;  // destination folder -> threads
  manager.state().write_fault = [&](const fs::path& target, std::uint64_t) {
    std::lock_guard lock(writers_mutex);
    writers[target.parent_path()].insert(std::this_thread::get_id());
    return std::optional<int>();
  };
  core::CreateTransferRequest create = request(source, dest, core::TransferMode::copy, true);
  create.options.concurrency = 4;
  core::TransferJob job = run_to_end(runtime, manager, create);
  ASSERT_EQ(job.status, core::TransferJobStatus::completed);
  ASSERT_EQ(job.items.size(), static_cast<std::size_t>(kFolders * kFilesPerFolder));
  std::lock_guard lock(writers_mutex);
  EXPECT_EQ(writers.size(), static_cast<std::size_t>(kFolders));
  const fs::path first_folder = fs::path(job.items.front().dest_path).parent_path();
  EXPECT_EQ(writers[first_folder].size(), 1u) << first_folder;
  for (int folder = 0; folder < kFolders; ++folder) {
    EXPECT_EQ(names_in(dest / "tree" / ("d" + std::to_string(folder))).size(),
              static_cast<std::size_t>(kFilesPerFolder));
  }
}

}  // namespace
}  // namespace varmello::transfer
