// The unpack's limits: it stops before the volume fills and at its expansion limits, leaving
// nothing of the unfinished file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "vfs/archive_fixture_test_support.h"
#include "vfs/provider_archive.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using test_support::file_member;
using test_support::FixtureFormat;
using test_support::FixtureMember;
using test_support::folder_member;
using test_support::SandboxedTest;
using test_support::tree;
using test_support::write_fixture;

using ArchiveUnpackTest = SandboxedTest;

// A small archive that expands past the space the volume can give stops with an error, and the
// unfinished file is removed; what was written before it stays.
TEST_F(ArchiveUnpackTest, StopsBeforeTheVolumeFills) {
  fs::path dest = make_dir("dest");
  // A volume of its own: 24 MiB free beyond the reserve, shrinking as the unpack writes.
  constexpr std::uint64_t kRoom = 24 << 20;
  auto bytes_under = [](const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file(error)) total += it->file_size(error);
    }
    return total;
  };

  const std::string zeros(96 << 20, '\0');
  for (FixtureFormat format : {FixtureFormat::zip, FixtureFormat::tar_gz}) {
    fs::path archive = root() / (format == FixtureFormat::zip ? "bomb.zip" : "bomb.tar.gz");
    write_fixture(archive, format, {file_member("small.txt", "fits"), file_member("big", zeros)});
    ASSERT_LT(fs::file_size(archive), 1u << 20);
    fs::path into = dest / archive.filename();
    UnpackOptions options;
    // The reserve alone: the limits on what one unpack may write would stop it first.
    options.max_expansion_ratio = 0;
    options.max_free_space_percent = 0;
    std::uint64_t volume = options.free_space_reserve + kRoom;
    options.available_bytes = [&](const fs::path&) -> base::Result<std::uint64_t> {
      std::uint64_t used = bytes_under(dest);
      return used < volume ? volume - used : 0;
    };
    auto result = ArchiveVfsProvider::unpack_archive(archive, into, options);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("Not enough free space in " + into.string() +
                                                     " to unpack 'big': "))
        << result.error();
    EXPECT_EQ(tree(into), (std::set<std::string>{"small.txt"}));
    fs::remove_all(into);
  }
}

// A member that expands a thousandfold stops the unpack at the default 200:1 limit (or at its
// share of the free space), and the unpack takes back every file and folder it made.
TEST_F(ArchiveUnpackTest, AnArchiveBombStopsAtItsLimitAndLeavesNothing) {
  const std::string zeros(64 << 20, '\0');
  struct Case {
    FixtureFormat format;
    std::uint32_t ratio;
    std::uint32_t percent;
    std::string hungarian;
    std::string english;
  };
  const Case cases[] = {
      {FixtureFormat::zip, kUnpackMaxExpansionRatio, 0, "az archívum méretének 200-szorosát",
       "200 times the archive's size"},
      {FixtureFormat::tar_gz, kUnpackMaxExpansionRatio, kUnpackMaxFreeSpacePercent,
       "az archívum méretének 200-szorosát", "200 times the archive's size"},
      {FixtureFormat::zip, 0, 25, "a szabad hely 25%-át", "25% of the free space"},
  };
  for (const Case& c : cases) {
    fs::path archive = root() / (c.format == FixtureFormat::zip ? "bomb.zip" : "bomb.tar.gz");
    write_fixture(archive, c.format,
                  {folder_member("docs/"), file_member("docs/small.txt", "fits"),
                   file_member("top.txt", "also fits"), file_member("docs/deep/big", zeros)});
    ASSERT_LT(fs::file_size(archive), (64u << 20) / 1000) << "a 1,000:1 member";
    const fs::path dest = make_dir("dest");
    std::ofstream(dest / "mine.txt") << "the user's own file";
    const fs::path into = dest / "unpacked";
    UnpackOptions options;
    options.max_expansion_ratio = c.ratio;
    options.max_free_space_percent = c.percent;
    // A volume with 160 MiB free: a quarter of it is more than the bomb's 200:1 share and less
    // than its 64 MiB, and the free-space reserve would let it write more.
    options.available_bytes = [](const fs::path&) -> base::Result<std::uint64_t> {
      return 160ull << 20;
    };
    auto result = ArchiveVfsProvider::unpack_archive(archive, into, options);
    ASSERT_FALSE(result) << archive;
    const std::string& message = result.error().message();
    EXPECT_TRUE(message.starts_with("Az archívum kibontása leállt: a kibontott adat meghaladná " +
                                    c.hungarian + " ("))
        << message;
    EXPECT_NE(
        message.find("(Archive unpack stopped: the unpacked data would exceed " + c.english + ", "),
        std::string::npos)
        << message;
    EXPECT_TRUE(message.ends_with(" bytes, at 'docs/deep/big'.)")) << message;
    EXPECT_FALSE(fs::exists(into)) << "left behind: " << into;
    EXPECT_EQ(tree(dest), (std::set<std::string>{"mine.txt"}));

    // Into a folder that exists, the folder and what stood in it stay.
    fs::create_directories(into);
    std::ofstream(into / "kept.txt") << "kept";
    ASSERT_FALSE(ArchiveVfsProvider::unpack_archive(archive, into, options));
    EXPECT_EQ(tree(into), (std::set<std::string>{"kept.txt"}));

    // Without the limits the same archive unpacks whole.
    options.max_expansion_ratio = 0;
    options.max_free_space_percent = 0;
    options.available_bytes = {};
    EXPECT_EQ(ArchiveVfsProvider::unpack_archive(archive, into, options).value(), 3u);
    EXPECT_EQ(fs::file_size(into / "docs/deep/big"), zeros.size());
    fs::remove_all(dest);
  }
}

// Folders and small files take a block of the volume each, however little the archive spends
// on them: thousands of empty folders or one-byte files fit a few kilobytes of tar.gz and took
// hundreds of times that on the disk, past the expansion limit, which counted file bytes only.
TEST_F(ArchiveUnpackTest, ManyFoldersOrSmallFilesStopAtTheExpansionLimit) {
  std::vector<FixtureMember> folders;
  std::vector<FixtureMember> files;
  for (int i = 0; i < 3000; ++i) {
    folders.push_back(folder_member("d/" + std::to_string(i) + "/"));
    files.push_back(file_member("f/" + std::to_string(i), "x"));
  }
  for (const auto& [name, members] :
       {std::pair{"folders.tar.gz", folders}, {"files.tar.gz", files}}) {
    SCOPED_TRACE(name);
    const fs::path archive = root() / name;
    write_fixture(archive, FixtureFormat::tar_gz, members);
    // Less than the 3000 blocks of 4 KiB the members take, even at the 200:1 limit.
    ASSERT_LT(fs::file_size(archive) * kUnpackMaxExpansionRatio, 3000u * 4096);
    const fs::path into = make_dir("dest") / "unpacked";
    UnpackOptions options;
    options.max_free_space_percent = 0;
    auto result = ArchiveVfsProvider::unpack_archive(archive, into, options);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with(
        "Az archívum kibontása leállt: a kibontott adat meghaladná az archívum méretének "
        "200-szorosát ("))
        << result.error();
    EXPECT_FALSE(fs::exists(into)) << "left behind: " << into;

    options.max_expansion_ratio = 0;
    ASSERT_TRUE(ArchiveVfsProvider::unpack_archive(archive, into, options));
    EXPECT_EQ(tree(into).size(), 3001u);
    fs::remove_all(into.parent_path());
  }
}

TEST_F(ArchiveUnpackTest, TheFreeSpaceCheckReadsTheRealVolumeByDefault) {
  fs::path archive = root() / "small.zip";
  write_fixture(archive, FixtureFormat::zip, {file_member("a.txt", "x")});
  UnpackOptions options;
  options.free_space_reserve = std::numeric_limits<std::uint64_t>::max();  // no volume has that
  auto result = ArchiveVfsProvider::unpack_archive(archive, make_dir("out"), options);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("Not enough free space")) << result.error();
}

}  // namespace
}  // namespace varmello::vfs
