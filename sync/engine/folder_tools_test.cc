#include "sync/engine/folder_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/file_size_limit_test_support.h"
#include "crypto/sha256.h"
#include "sync/engine/engine_test_support.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

class HashFileTest : public test_support::EngineSandboxTest {};

// Small files are read and hashed in turn, large ones (8 MiB and more) with a reader thread
// ahead of the hashing: both must give the digest of every byte, at every block boundary.
TEST_F(HashFileTest, EverySizeHashesToTheDigestOfItsBytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kMiB, kMiB + 1, 8 * kMiB - 1, 8 * kMiB,
                           9 * kMiB + 12'345}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>((i * 131 + i / kMiB) % 256);
    auto path = write(root() / ("f" + std::to_string(size)), content);
    auto digest = crypto::sha256(content);
    auto hashed = hash_file(path);
    ASSERT_TRUE(hashed) << hashed.error();
    EXPECT_EQ(*hashed, base::hex_encode(std::span<const std::uint8_t>(digest)));
  }
}

// A sparse file is hashed with its holes as zeros (not read): the digest of every byte, with
// holes at the start, between data and at the end, and data at unaligned offsets. The holes
// found are those the file system reports.
TEST_F(HashFileTest, ASparseFileHashesToTheDigestOfItsBytes) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    const char* name;
    std::uint64_t size;
    std::vector<std::pair<std::uint64_t, std::string>> data;
  };
  const std::vector<Case> cases = {
      {"a hole, data, a hole", 20 * kMiB, {{3 * kMiB + 7, std::string(9000, 'a')}}},
      {"data at both ends", 12 * kMiB, {{0, "start"}, {12 * kMiB - 3, "end"}}},
      {"only a hole", 5 * kMiB, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = root() / "sparse";
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
    std::string content(c.size, '\0');
    for (const auto& [offset, bytes] : c.data) {
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                static_cast<ssize_t>(bytes.size()));
      content.replace(offset, bytes.size(), bytes);
    }
    std::vector<control::FileHole> holes = find_file_holes(fd, 0, c.size);
    ::close(fd);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    if (static_cast<std::uint64_t>(status.st_blocks) * 512 > kMiB) GTEST_SKIP() << "not sparse";
    ASSERT_FALSE(holes.empty());
    std::uint64_t at = 0;
    for (const auto& hole : holes) {
      EXPECT_GE(hole.offset, at);
      EXPECT_EQ(content.substr(hole.offset, hole.length), std::string(hole.length, '\0'));
      at = hole.offset + hole.length;
    }
    auto hashed = hash_file(file);
    ASSERT_TRUE(hashed) << hashed.error();
    EXPECT_EQ(*hashed, base::hex_encode(std::span<const std::uint8_t>(crypto::sha256(content))));
  }
}

// A hash asked to stop ends at the next block, whichever way the file is read (in turn, with
// the reader thread ahead, around its holes), with the stop's error and no digest; a stop
// never raised leaves the digest as it is.
TEST_F(HashFileTest, AStopEndsTheHashAtTheNextBlock) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    const char* name;
    std::uint64_t size;
    bool sparse;
  };
  for (const Case& c : {Case{"read in turn", 4 * kMiB, false}, Case{"read ahead", 32 * kMiB, false},
                        Case{"around holes", 64 * kMiB, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = root() / c.name;
    if (c.sparse) {
      int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
      ASSERT_EQ(::pwrite(fd, "data", 4, static_cast<off_t>(c.size / 2)), 4);
      ::close(fd);
    } else {
      write(file, std::string(c.size, 'x'));
    }
    auto whole = hash_file(file);
    ASSERT_TRUE(whole) << whole.error();
    int asked = 0;
    auto unstopped = hash_file(file, [&] { return ++asked < 0; });
    ASSERT_TRUE(unstopped) << unstopped.error();
    EXPECT_EQ(*unstopped, *whole);
    EXPECT_GT(asked, 3);

    asked = 0;
    auto stopped = hash_file(file, [&] { return ++asked >= 3; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "Hashing " + file.native() + " was stopped");
    EXPECT_EQ(asked, 3) << "blocks went on being hashed after the stop";
  }
}

TEST_F(HashFileTest, OnlyRegularFilesAreHashed) {
  std::filesystem::create_directories(root() / "folder");
  EXPECT_FALSE(hash_file(root() / "folder"));
  EXPECT_FALSE(hash_file(root() / "missing"));
}

class CopyIntoPlaceTest : public test_support::EngineSandboxTest {};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A copy that fails part-way (here the file size limit stands in for a full disk) leaves the
// target as it was and no temporary behind; a copy that succeeds replaces the target whole.
TEST_F(CopyIntoPlaceTest, ACopyCutShortLeavesTheTargetAsItWas) {
  const fs::path folder = root() / "folder";
  const std::string content(256u << 10, 'n');
  const fs::path source = write(folder / "source.bin", content);
  const fs::path target = write(folder / "target.bin", "old content");

  EXPECT_EQ(base::testing::outcome_under_file_size_limit(
                64u << 10, [&] { return copy_into_place(source, target).has_value(); }),
            false)
      << "the copy under the size limit did not fail";
  EXPECT_EQ(base::read_file(target)->substr(0, 64), "old content");  // not cut short
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"source.bin", "target.bin"}));

  auto copied = copy_into_place(source, target);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_TRUE(*base::read_file(target) == content);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"source.bin", "target.bin"}));
}

// A local copy that stands in for a download keeps the source's permission and sticky bits
// but never set-user-id or set-group-id, and a file it replaces keeps the narrower mode the user
// gave it, whatever the umask.
TEST_F(CopyIntoPlaceTest, ACopyDropsSetIdBitsAndKeepsANarrowerTarget) {
  struct Case {
    mode_t umask;
    mode_t source;
    std::optional<mode_t> target;  // none: the copy is a new file
    mode_t after;
  };
  const fs::path folder = root() / "modes";
  for (const Case& c : {Case{022, 04755, std::nullopt, 0755}, Case{0, 02755, std::nullopt, 0755},
                        Case{0, 06777, std::nullopt, 0777}, Case{022, 0640, std::nullopt, 0640},
                        Case{022, 0644, 0600, 0600}, Case{0, 0755, 0700, 0700},
                        Case{0, 04755, 0755, 0755}, Case{022, 0600, 0644, 0600}}) {
    SCOPED_TRACE(::testing::Message() << std::oct << "umask " << c.umask << ", source " << c.source
                                      << ", target " << (c.target ? *c.target : 0));
    const fs::path source = write(folder / "source.bin", "content");
    ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
    const fs::path target = folder / "target.bin";
    std::error_code ignored;
    fs::remove(target, ignored);
    if (c.target) {
      write(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), *c.target), 0);
    }
    const mode_t previous = ::umask(c.umask);
    auto copied = copy_into_place(source, target);
    ::umask(previous);
    ASSERT_TRUE(copied) << copied.error();
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.after);
    EXPECT_EQ(*base::read_file(target), "content");
  }
}

// The partial downloads of content the peer still offers stay for a resume; the others are stale,
// however young. Subfolders and links are not the engine's, and a link in the partial folder's
// place is never entered.
class PartialsNotOfferedTest : public test_support::EngineSandboxTest {};

TEST_F(PartialsNotOfferedTest, OnlyThePartialsOfContentNoLongerOfferedGo) {
  const fs::path folder = root() / "sync";
  const std::string offered(64, 'a'), gone(64, 'b'), deleted(64, 'd');
  SyncState peer;
  peer.entries["big.bin"] = EntryPresent{10, 1, offered, 1};
  peer.entries["old.bin"] = EntryDeleted{5, deleted};
  const fs::path partials = folder / ".varmello-partial";
  write(partials / (offered + ".part"), "resumable");
  write(partials / (gone + ".part"), "changed on the peer since");
  write(partials / (deleted + ".part"), "deleted on the peer since");
  write(partials / "sub" / "kept.part", "a subfolder is not the engine's");
  write(root() / "elsewhere.part", "the user's");
  fs::create_symlink(root() / "elsewhere.part", partials / "link.part");

  auto stale = partials_not_offered(folder, peer);
  std::sort(stale.begin(), stale.end());
  EXPECT_EQ(stale,
            (std::vector<fs::path>{partials / (gone + ".part"), partials / (deleted + ".part")}));

  const fs::path linked = root() / "linked";
  fs::create_directories(linked);
  fs::create_directory_symlink(root() / "outside", linked / ".varmello-partial");
  write(root() / "outside" / (gone + ".part"), "not the engine's");
  EXPECT_TRUE(partials_not_offered(linked, peer).empty());
}

}  // namespace
}  // namespace varmello::sync
