#include "vfs/provider_archive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/process.h"
#include "base/syscall.h"
#include "vfs/archive_fixture_test_support.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using test_support::file_member;
using test_support::FixtureFormat;
using test_support::FixtureMember;
using test_support::folder_member;
using test_support::link_member;
using test_support::SandboxedTest;
using test_support::write_fixture;

std::vector<std::string> names(const core::ListDirResponse& listing) {
  std::vector<std::string> out;
  for (const auto& entry : listing.entries) out.push_back(entry.name + (entry.is_dir ? "/" : ""));
  return out;
}

// Every file and folder below `folder`, relative, folders with a trailing "/".
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string relative = entry.path().lexically_relative(folder).string();
    out.insert(relative + (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
  }
  return out;
}

TEST(SafeArchiveRelPath, RefusesRootsAndParentsDropsCurrent) {
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"a/b.txt", "a/b.txt"}, {"./a/./b", "a/b"}, {"..\\x", "..\\x"}, {"a//b/", "a/b"}};
  for (const auto& [input, expected] : accepted) {
    SCOPED_TRACE(input);
    auto result = safe_archive_rel_path(input);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->string(), expected);
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"../evil", "Unsafe archive entry path rejected: ../evil"},
      {"/etc/x", "Unsafe archive entry path rejected: /etc/x"},
      {"a/../../b", "Unsafe archive entry path rejected: a/../../b"},
      {".", "Empty archive entry path"},
      {"./", "Empty archive entry path"},
      {std::string("a\0/../../b", 10),
       std::string("Unsafe archive entry path rejected: a\0/../../b", 46)},
      {std::string("ok\0.txt", 7), std::string("Unsafe archive entry path rejected: ok\0.txt", 43)},
  };
  for (const auto& [input, message] : refused) {
    SCOPED_TRACE(input);
    auto result = safe_archive_rel_path(input);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), message);
  }
}

class ArchiveListTest : public SandboxedTest {};

TEST_F(ArchiveListTest, ImpliedFoldersFolderByFolderInEveryFormat) {
  for (auto [format, name] :
       {std::pair{FixtureFormat::zip, "a.zip"}, std::pair{FixtureFormat::tar, "a.tar"},
        std::pair{FixtureFormat::tar_gz, "a.tar.gz"}}) {
    SCOPED_TRACE(name);
    fs::path archive = root() / name;
    write_fixture(archive, format, {file_member("a/b/c.txt", "hello", 1'700'000'000)});

    auto top = ArchiveVfsProvider::list_dir(archive, "", HiddenEntries::hide);
    ASSERT_TRUE(top) << top.error();
    ASSERT_EQ(names(*top), (std::vector<std::string>{"a/"}));
    const core::FileEntry& a = top->entries[0];
    EXPECT_EQ(a.path, "a");
    EXPECT_EQ(a.uri, "archive://" + archive.string() + "!/a");
    EXPECT_EQ(a.size, 0u);
    EXPECT_TRUE(a.readonly);
    EXPECT_FALSE(a.is_archive);
    EXPECT_EQ(top->uri, "archive://" + archive.string() + "!/");
    EXPECT_EQ(top->parent_uri, "local://" + root().string());

    auto middle = ArchiveVfsProvider::list_dir(archive, "/a/", HiddenEntries::hide);
    ASSERT_TRUE(middle);
    EXPECT_EQ(names(*middle), (std::vector<std::string>{"b/"}));
    EXPECT_EQ(middle->parent_uri, "archive://" + archive.string() + "!/");

    auto inner = ArchiveVfsProvider::list_dir(archive, "a/b", HiddenEntries::hide);
    ASSERT_TRUE(inner);
    ASSERT_EQ(names(*inner), (std::vector<std::string>{"c.txt"}));
    const core::FileEntry& c = inner->entries[0];
    EXPECT_EQ(c.extension, "txt");
    EXPECT_EQ(c.size, 5u);
    EXPECT_EQ(c.path, "a/b/c.txt");
    // Tar times are read; zip member times never are.
    EXPECT_EQ(c.modified_ms, format == FixtureFormat::zip ? 0u : 1'700'000'000'000u);
    EXPECT_EQ(inner->parent_uri, "archive://" + archive.string() + "!/a");
    EXPECT_EQ(inner->focus_name, std::nullopt);
  }
}

// An archive already open is read through its descriptor alone: the name it is given only
// names it in the answer, so another file put at that name (here another archive) is never
// read instead. An empty zip, which the reader does not recognise, is told apart through the
// same descriptor.
TEST_F(ArchiveListTest, AnOpenArchiveIsReadThroughItsDescriptor) {
  const fs::path archive = root() / "a.zip";
  const fs::path empty = root() / "empty.zip";
  write_fixture(archive, FixtureFormat::zip, {file_member("in/b.txt", "opened")});
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({}, empty));
  auto open = [](const fs::path& path) {
    auto fd = base::sys::open(path, O_RDONLY);
    EXPECT_TRUE(fd) << fd.error();
    return std::move(*fd);
  };
  auto for_listing = open(archive);
  auto for_reading = open(archive);
  auto for_empty = open(empty);
  const auto by_path = *ArchiveVfsProvider::list_dir(archive, "in", HiddenEntries::hide);
  fs::remove(archive);
  write_fixture(archive, FixtureFormat::zip, {file_member("in/other.txt", "swapped")});
  fs::remove(empty);
  fs::copy_file(archive, empty);

  auto listed = ArchiveVfsProvider::list_open_archive(std::move(for_listing), archive, "in",
                                                      HiddenEntries::hide);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, by_path);
  EXPECT_EQ(names(*listed), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(listed->entries[0].uri, "archive://" + archive.string() + "!/in/b.txt");
  auto read =
      ArchiveVfsProvider::read_open_archive(std::move(for_reading), archive, "in/b.txt", 64);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->bytes, "opened");
  EXPECT_EQ(read->mime_type, "text/plain; charset=utf-8");
  auto nothing =
      ArchiveVfsProvider::list_open_archive(std::move(for_empty), empty, "", HiddenEntries::hide);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_TRUE(nothing->entries.empty());
}

TEST_F(ArchiveListTest, FolderMembersPrefixesHiddenAndOrder) {
  fs::path archive = root() / "mixed.zip";
  write_fixture(archive, FixtureFormat::zip,
                {file_member("a/x", "1"), folder_member("a/"), file_member("docs/readme", "2"),
                 folder_member("docs/"), file_member("docsextra/f", "3"),
                 file_member(".git/config", "4"), file_member("a/.env", "5"),
                 file_member("B.txt", "6"), file_member("a.txt", "7"), folder_member("z/")});
  auto top = ArchiveVfsProvider::list_dir(archive, "", HiddenEntries::hide);
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(names(*top),
            (std::vector<std::string>{"a/", "docs/", "docsextra/", "z/", "a.txt", "B.txt"}));
  auto docs = ArchiveVfsProvider::list_dir(archive, "docs", HiddenEntries::hide);
  ASSERT_TRUE(docs);
  EXPECT_EQ(names(*docs), (std::vector<std::string>{"readme"}));
  auto a = ArchiveVfsProvider::list_dir(archive, "a", HiddenEntries::hide);
  ASSERT_TRUE(a);
  EXPECT_EQ(names(*a), (std::vector<std::string>{"x"}));
  auto a_all = ArchiveVfsProvider::list_dir(archive, "a", HiddenEntries::show);
  ASSERT_TRUE(a_all);
  EXPECT_EQ(names(*a_all), (std::vector<std::string>{".env", "x"}));
  auto top_all = ArchiveVfsProvider::list_dir(archive, "", HiddenEntries::show);
  ASSERT_TRUE(top_all);
  EXPECT_EQ(names(*top_all).front(), ".git/");
}

// Archives made from inside a folder ("tar -C folder ." and the like) name their members "./a",
// "./b/c" and hold a "./" member of their own: they list, preview and read like any other.
TEST_F(ArchiveListTest, LeadingCurrentFolderPrefixesAreDropped) {
  for (auto [format, name] :
       {std::pair{FixtureFormat::tar_gz, "dot.tar.gz"}, std::pair{FixtureFormat::tar, "dot.tar"},
        std::pair{FixtureFormat::zip, "dot.zip"}}) {
    SCOPED_TRACE(name);
    fs::path archive = root() / name;
    write_fixture(archive, format,
                  {folder_member("./"), file_member("./one.txt", "1"), folder_member("./sub/"),
                   file_member("./sub/x.txt", "xx"), file_member("././twice.txt", "22"),
                   file_member("./.hidden", "h")});
    auto top = ArchiveVfsProvider::list_dir(archive, "", HiddenEntries::hide);
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ(names(*top), (std::vector<std::string>{"sub/", "one.txt", "twice.txt"}));
    EXPECT_EQ(top->entries[1].path, "one.txt");
    EXPECT_EQ(top->entries[1].uri, "archive://" + archive.string() + "!/one.txt");
    auto all = ArchiveVfsProvider::list_dir(archive, "", HiddenEntries::show);
    ASSERT_TRUE(all);
    EXPECT_EQ(names(*all), (std::vector<std::string>{"sub/", ".hidden", "one.txt", "twice.txt"}));
    auto sub = ArchiveVfsProvider::list_dir(archive, "sub", HiddenEntries::hide);
    ASSERT_TRUE(sub) << sub.error();
    EXPECT_EQ(names(*sub), (std::vector<std::string>{"x.txt"}));
    EXPECT_EQ(sub->entries[0].size, 2u);

    auto preview = ArchiveVfsProvider::preview(archive, "sub/x.txt");
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->text_preview, "xx");
    auto raw = ArchiveVfsProvider::read_raw(archive, "twice.txt", 100);
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->bytes, "22");
  }
}

TEST_F(ArchiveListTest, Refusals) {
  auto unsupported = ArchiveVfsProvider::list_dir(root() / "x.7z", "", HiddenEntries::hide);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().message(),
            "Unsupported archive format: " + (root() / "x.7z").string());
  auto missing = ArchiveVfsProvider::list_dir(root() / "gone.zip", "", HiddenEntries::hide);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Cannot open zip " + (root() / "gone.zip").string());
  auto corrupt = write("bad.tar.gz", "this is not gzip");
  EXPECT_FALSE(ArchiveVfsProvider::list_dir(corrupt, "", HiddenEntries::hide));
}

class ArchiveReadTest : public SandboxedTest {};

TEST_F(ArchiveReadTest, PreviewLimitAndRawLimitInEveryFormat) {
  std::string big(300'000, 'x');
  std::string exact(262'144, 'y');
  for (auto [format, name] :
       {std::pair{FixtureFormat::zip, "r.zip"}, std::pair{FixtureFormat::tar, "r.tar"},
        std::pair{FixtureFormat::tar_gz, "r.tgz"}}) {
    SCOPED_TRACE(name);
    fs::path archive = root() / name;
    write_fixture(archive, format,
                  {file_member("big.txt", big), file_member("exact.txt", exact),
                   file_member("dir/file.bin", "0123456789")});
    auto over = ArchiveVfsProvider::preview(archive, "big.txt");
    ASSERT_TRUE(over) << over.error();
    EXPECT_TRUE(over->truncated);
    EXPECT_EQ(over->text_preview->size(), 262'144u);
    EXPECT_EQ(over->size, 300'000u);
    EXPECT_EQ(over->uri, "archive://" + archive.string() + "!/big.txt");
    auto whole = ArchiveVfsProvider::preview(archive, "/exact.txt");
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->truncated);
    EXPECT_EQ(whole->mime_hint, "text/plain");

    auto raw = ArchiveVfsProvider::read_raw(archive, "dir/file.bin", 10);
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->bytes, "0123456789");
    EXPECT_EQ(raw->mime_type, "application/octet-stream");
    auto refused = ArchiveVfsProvider::read_raw(archive, "dir/file.bin", 9);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Archive entry 'dir/file.bin' exceeds raw view limit");
  }
}

TEST_F(ArchiveReadTest, MissingMembers) {
  fs::path tar = root() / "t.tar";
  write_fixture(tar, FixtureFormat::tar, {file_member("a.txt", "a")});
  auto tar_missing = ArchiveVfsProvider::preview(tar, "nope.txt");
  ASSERT_FALSE(tar_missing);
  EXPECT_EQ(tar_missing.error().message(), "Entry 'nope.txt' not found in tar archive");
  fs::path zip = root() / "z.zip";
  write_fixture(zip, FixtureFormat::zip, {file_member("a.txt", "a")});
  auto zip_missing = ArchiveVfsProvider::read_raw(zip, "nope.txt", 100);
  ASSERT_FALSE(zip_missing);
  EXPECT_EQ(zip_missing.error().message(), "Entry 'nope.txt' not found in zip");
}

class ArchiveUnpackTest : public SandboxedTest {};

TEST_F(ArchiveUnpackTest, WritesFilesAndFoldersSkipsLinks) {
  fs::path tar = root() / "good.tar";
  write_fixture(tar, FixtureFormat::tar,
                {folder_member("top/"), file_member("top/one.txt", "1"),
                 file_member("./a/./b", "2"), link_member("top/sym", "one.txt"),
                 link_member("top/hard", "top/one.txt", FixtureMember::Type::hardlink)});
  fs::path dest = root() / "out";
  auto files = ArchiveVfsProvider::unpack_archive(tar, dest);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 2u);
  EXPECT_EQ(tree(dest), (std::set<std::string>{"top/", "top/one.txt", "a/", "a/b"}));
  EXPECT_EQ(*base::read_file(dest / "a" / "b"), "2");
}

TEST_F(ArchiveUnpackTest, UnsafeMemberPathsAreRefusedAndNothingLandsOutside) {
  struct Case {
    std::string label;
    FixtureFormat format;
    std::vector<FixtureMember> members;
    std::string message;
    std::set<std::string> inside;
  };
  const std::vector<Case> cases = {
      {"parent",
       FixtureFormat::tar,
       {file_member("first.txt", "1"), file_member("../evil", "x")},
       "Unsafe archive entry path rejected: ../evil",
       {"first.txt"}},
      {"absolute",
       FixtureFormat::tar_gz,
       {file_member("/etc/evil", "x")},
       "Unsafe archive entry path rejected: /etc/evil",
       {}},
      {"zip parent",
       FixtureFormat::zip,
       {file_member("ok/x", "1"), file_member("ok/../../evil", "x")},
       "Unsafe archive entry path rejected: ok/../../evil",
       {"ok/", "ok/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path work = make_dir("case-" + std::to_string(&c - cases.data()));
    fs::path archive = work / (c.format == FixtureFormat::zip ? "a.zip" : "a.tar.gz");
    if (c.format == FixtureFormat::tar) archive = work / "a.tar";
    write_fixture(archive, c.format, c.members);
    fs::path dest = work / "dest" / "inner";
    auto result = ArchiveVfsProvider::unpack_archive(archive, dest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(tree(dest), c.inside);
    EXPECT_FALSE(fs::exists(work / "dest" / "evil"));
    EXPECT_FALSE(fs::exists(work / "evil"));
  }
}

TEST_F(ArchiveUnpackTest, LinksInsideTheArchiveNeverLeadOutside) {
  fs::path outside = make_dir("outside");
  fs::path tar = root() / "links.tar";
  // A link pointing out, then a member written "through" it: the link is never made, so the
  // second member lands in an ordinary folder inside the destination.
  write_fixture(tar, FixtureFormat::tar,
                {link_member("escape", outside.string()), file_member("escape/planted", "x")});
  fs::path dest = root() / "dest";
  auto files = ArchiveVfsProvider::unpack_archive(tar, dest);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 1u);
  EXPECT_FALSE(fs::is_symlink(dest / "escape"));
  EXPECT_TRUE(fs::is_regular_file(dest / "escape" / "planted"));
  EXPECT_TRUE(fs::is_empty(outside));

  // A zip member recorded as a link becomes a file holding the link's target text.
  fs::path zip = root() / "links.zip";
  write_fixture(zip, FixtureFormat::zip, {link_member("escape", outside.string())});
  fs::path zip_dest = root() / "zip-dest";
  ASSERT_TRUE(ArchiveVfsProvider::unpack_archive(zip, zip_dest));
  EXPECT_FALSE(fs::is_symlink(zip_dest / "escape"));
  EXPECT_EQ(*base::read_file(zip_dest / "escape"), outside.string());
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ArchiveUnpackTest, LinksAlreadyInTheDestinationAreNeverFollowed) {
  fs::path outside = make_dir("outside");
  write("outside/victim.txt", "original");
  fs::path dest = make_dir("dest");
  fs::create_directory_symlink(outside, dest / "folder_link");
  fs::create_symlink(outside / "victim.txt", dest / "file_link");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"folder_link/planted.txt", "through a folder link"},
      {"folder_link/sub/deeper.txt", "through a folder link, deeper"},
      {"file_link", "over a file link"},
  };
  for (const auto& [member, label] : cases) {
    SCOPED_TRACE(label);
    fs::path archive = root() / ("a" + std::to_string(member.size()) + ".zip");
    write_fixture(archive, FixtureFormat::zip, {file_member(member, "evil")});
    auto result = ArchiveVfsProvider::unpack_archive(archive, dest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Unsafe archive entry path rejected: " + member);
  }
  EXPECT_EQ(tree(outside), (std::set<std::string>{"victim.txt"}));
  EXPECT_EQ(*base::read_file(outside / "victim.txt"), "original");
}

// What already stands at a member's name in the destination. A regular file is replaced (and a
// hard link to a file elsewhere is never written through); anything else is refused without
// waiting on it.
TEST_F(ArchiveUnpackTest, ExistingEntriesAtAMembersNameAreReplacedOrRefused) {
  write("outside/linked.txt", "outside content");
  fs::path dest = make_dir("dest");
  fs::create_hard_link(root() / "outside" / "linked.txt", dest / "linked.txt");
  write("dest/plain.txt", "old");
  make_fifo("dest/pipe");
  make_dir("dest/folder");
  fs::path zip = root() / "a.zip";
  write_fixture(zip, FixtureFormat::zip,
                {file_member("linked.txt", "member"), file_member("plain.txt", "new")});
  auto written = ArchiveVfsProvider::unpack_archive(zip, dest);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, 2u);
  EXPECT_EQ(*base::read_file(dest / "linked.txt"), "member");
  EXPECT_EQ(*base::read_file(dest / "plain.txt"), "new");
  EXPECT_EQ(*base::read_file(root() / "outside" / "linked.txt"), "outside content");

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"pipe", "a special file"},
      {"folder", "a folder"},
  };
  for (const auto& [member, what] : refused) {
    SCOPED_TRACE(member);
    fs::path archive = root() / (member + ".tar");
    write_fixture(archive, FixtureFormat::tar, {file_member(member, "x")});
    auto unpacked = std::async(std::launch::async,
                               [&] { return ArchiveVfsProvider::unpack_archive(archive, dest); });
    if (unpacked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Release a writer blocked on the FIFO so that the test ends.
      base::UniqueFd reader(::open((dest / "pipe").c_str(), O_RDONLY | O_NONBLOCK));
      FAIL() << "the unpack waited on the FIFO";
    }
    auto result = unpacked.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Cannot unpack '" + member +
                                            "': " + (dest / member).string() +
                                            " already exists and is " + what);
  }
  EXPECT_EQ(tree(dest), (std::set<std::string>{"linked.txt", "plain.txt", "pipe", "folder/"}));
}

TEST_F(ArchiveUnpackTest, RefusingExistingFilesRefusesThemAndASecondMemberOfOneName) {
  const std::pair<FixtureFormat, std::string> formats[] = {{FixtureFormat::zip, "twice.zip"},
                                                           {FixtureFormat::tar, "twice.tar"},
                                                           {FixtureFormat::tar_gz, "twice.tar.gz"}};
  for (const auto& [format, name] : formats) {
    SCOPED_TRACE(name);
    fs::path archive = root() / name;
    write_fixture(archive, format,
                  {file_member("same.txt", "first"), file_member("same.txt", "second")});
    fs::path dest = make_dir("dest-" + name);
    UnpackOptions refuse;
    refuse.existing = ExistingFiles::refuse;
    auto refused = ArchiveVfsProvider::unpack_archive(archive, dest, refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::conflict);
    EXPECT_EQ(refused.error().message(),
              "Destination file already exists: " + (dest / "same.txt").string());
    EXPECT_EQ(*base::read_file(dest / "same.txt"), "first");
    EXPECT_EQ(tree(dest), (std::set<std::string>{"same.txt"}));

    // A file already there is refused the same way and kept.
    ASSERT_TRUE(base::write_file(dest / "same.txt", "mine"));
    EXPECT_FALSE(ArchiveVfsProvider::unpack_archive(archive, dest, refuse));
    EXPECT_EQ(*base::read_file(dest / "same.txt"), "mine");

    auto replaced = ArchiveVfsProvider::unpack_archive(archive, dest);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(*base::read_file(dest / "same.txt"), "second");
  }
}

// Refusing, a name taken in the destination is found in one pass over the members before any
// is written: the members before it are not unpacked either, and what stands there stays.
TEST_F(ArchiveUnpackTest, RefusingExistingFilesWritesNothingWhenALaterNameIsTaken) {
  for (FixtureFormat format : {FixtureFormat::zip, FixtureFormat::tar, FixtureFormat::tar_gz}) {
    const std::string name = format == FixtureFormat::zip   ? "later.zip"
                             : format == FixtureFormat::tar ? "later.tar"
                                                            : "later.tar.gz";
    SCOPED_TRACE(name);
    fs::path archive = root() / name;
    write_fixture(archive, format,
                  {file_member("first.txt", "1"), folder_member("docs/"),
                   file_member("docs/taken.txt", "archive's"), file_member("../out.txt", "x")});
    fs::path dest = make_dir("dest-" + name);
    fs::create_directories(dest / "docs");
    ASSERT_TRUE(base::write_file(dest / "docs" / "taken.txt", "mine"));
    UnpackOptions refuse;
    refuse.existing = ExistingFiles::refuse;
    auto refused = ArchiveVfsProvider::unpack_archive(archive, dest, refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Destination file already exists: " + (dest / "docs" / "taken.txt").string());
    EXPECT_EQ(tree(dest), (std::set<std::string>{"docs/", "docs/taken.txt"}));
    EXPECT_EQ(*base::read_file(dest / "docs" / "taken.txt"), "mine");

    // With nothing taken, the unsafe member is still refused in the unpack's own words.
    fs::remove(dest / "docs" / "taken.txt");
    auto unsafe = ArchiveVfsProvider::unpack_archive(archive, dest, refuse);
    ASSERT_FALSE(unsafe);
    EXPECT_EQ(unsafe.error().message(), "Unsafe archive entry path rejected: ../out.txt");
  }
}

// The caller's judge of where members land sees every file and folder member by its safe path
// (links and other skipped tar entries never), before anything is written: a refusal of a later
// member leaves a new destination empty, whether existing files are replaced or refused.
TEST_F(ArchiveUnpackTest, AMemberTheCallersCheckRefusesStopsTheUnpackBeforeAnyWrite) {
  for (FixtureFormat format : {FixtureFormat::zip, FixtureFormat::tar, FixtureFormat::tar_gz}) {
    const std::string name = format == FixtureFormat::zip   ? "judged.zip"
                             : format == FixtureFormat::tar ? "judged.tar"
                                                            : "judged.tar.gz";
    SCOPED_TRACE(name);
    fs::path archive = root() / name;
    write_fixture(archive, format,
                  {file_member("./first.txt", "1"), folder_member("docs/"),
                   link_member("docs/link", "/etc/passwd"), file_member("docs/walled/x.txt", "x")});
    for (ExistingFiles existing : {ExistingFiles::replace, ExistingFiles::refuse}) {
      fs::path dest = root() / ("dest-" + name + (existing == ExistingFiles::refuse ? "-r" : ""));
      std::vector<std::string> seen;
      UnpackOptions options;
      options.existing = existing;
      options.check_member = [&](const fs::path& relative) -> base::Result<void> {
        seen.push_back(relative.string());
        if (relative.string().starts_with("docs/walled")) return base::Error::permission("walled");
        return base::ok();
      };
      auto refused = ArchiveVfsProvider::unpack_archive(archive, dest, options);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message(), "walled");
      EXPECT_EQ(tree(dest), std::set<std::string>{});
      std::vector<std::string> expected = {"first.txt", "docs"};
      // A zip records the link as a file holding its target, which the unpack writes.
      if (format == FixtureFormat::zip) expected.push_back("docs/link");
      expected.push_back("docs/walled/x.txt");
      EXPECT_EQ(seen, expected);
    }
  }
}

// What a killed unpack left (its temporary files, unlocked) goes before the next unpack writes
// into that folder; the file of an unpack still running (locked) stays, as does whatever is in
// folders the unpack does not write into.
TEST_F(ArchiveUnpackTest, LeftoversOfKilledUnpacksAreRemovedBeforeWritingIntoTheirFolder) {
  fs::path dest = make_dir("dest");
  write("dest/.varmello-unpack-0123456789abcdef.tmp", std::string(4096, 'x'));
  write("dest/sub/.varmello-unpack-1111111111111111.tmp", "y");
  write("dest/other/.varmello-unpack-2222222222222222.tmp", "z");
  write("dest/.varmello-unpack-notes.txt", "not one of ours");
  write("dest/.varmello-unpack-3333333333333333.tmp", "held");
  base::UniqueFd held(::open((dest / ".varmello-unpack-3333333333333333.tmp").c_str(), O_RDONLY));
  ASSERT_TRUE(held.valid());
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  fs::path tar = root() / "two.tar";
  write_fixture(tar, FixtureFormat::tar,
                {file_member("top.txt", "1"), file_member("sub/inner.txt", "2")});
  auto files = ArchiveVfsProvider::unpack_archive(tar, dest);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(tree(dest), (std::set<std::string>{"top.txt", "sub/", "sub/inner.txt", "other/",
                                               "other/.varmello-unpack-2222222222222222.tmp",
                                               ".varmello-unpack-notes.txt",
                                               ".varmello-unpack-3333333333333333.tmp"}));
}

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

// Rewrites the name in the first local header of a zip: other tools show the central
// directory's name, the zip reader the local one.
void rename_in_local_header(const fs::path& zip, std::string_view from, std::string_view to) {
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = *base::read_file(zip);
  std::size_t at = bytes.find(from);
  ASSERT_EQ(at, 30u) << "the name follows the first local header";
  bytes.replace(at, to.size(), to);
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
}

// A name holding a NUL byte, in both the local header and the central directory: the zip reader
// ends the name at the NUL, the directory gives it whole, and the unpack refuses it.
TEST_F(ArchiveUnpackTest, ZipMemberNamesWithANulByteAreRefused) {
  fs::path zip = root() / "nul.zip";
  write_fixture(zip, FixtureFormat::zip, {file_member("a.txt", "x"), file_member("safeXend", "y")});
  std::string bytes = *base::read_file(zip);
  for (std::size_t at = bytes.find("safeXend"); at != std::string::npos;
       at = bytes.find("safeXend", at)) {
    bytes[at + 4] = '\0';
  }
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;

  auto unpacked = ArchiveVfsProvider::unpack_archive(zip, root() / "dest");
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().message(),
            std::string("Unsafe archive entry path rejected: safe\0end", 44));
  EXPECT_EQ(tree(root() / "dest"), (std::set<std::string>{"a.txt"}));
}

// Zips written by Info-ZIP's zip read with their names from the central directory: with zip64
// fields, streamed (sizes after the data), and with an archive comment.
TEST_F(ArchiveUnpackTest, ZipsFromOtherWritersAreNamedAndUnpacked) {
  write("src/a.txt", "alpha");
  write("src/sub/b.txt", "beta");
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::optional<std::string> stdin_data;
    std::set<std::string> tree;
  };
  const std::vector<Case> cases = {
      {"plain",
       {"-q", "-r", "out.zip", "a.txt", "sub"},
       std::nullopt,
       {"a.txt", "sub/", "sub/b.txt"}},
      {"zip64",
       {"-q", "-r", "-fz", "out.zip", "a.txt", "sub"},
       std::nullopt,
       {"a.txt", "sub/", "sub/b.txt"}},
      {"streamed", {"-q", "out.zip", "-"}, "from stdin", {"-"}},
      {"comment",
       {"-q", "-z", "out.zip", "a.txt"},
       "a comment of the archive as a whole\n",
       {"a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(root() / "src" / "out.zip");
    auto zipped = base::run_process({.program = "zip",
                                     .args = c.args,
                                     .working_dir = root() / "src",
                                     .stdin_data = c.stdin_data});
    ASSERT_TRUE(zipped && zipped->success()) << (zipped ? zipped->stderr_text : "");
    fs::path zip = root() / (c.label + ".zip");
    fs::rename(root() / "src" / "out.zip", zip);
    fs::path dest = root() / ("dest-" + c.label);
    auto unpacked = ArchiveVfsProvider::unpack_archive(zip, dest);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(tree(dest), c.tree);
    auto listed = ArchiveVfsProvider::list_dir(zip, "", HiddenEntries::show);
    ASSERT_TRUE(listed) << listed.error();
  }
  EXPECT_EQ(*base::read_file(root() / "dest-zip64" / "sub" / "b.txt"), "beta");
  EXPECT_EQ(*base::read_file(root() / "dest-streamed" / "-"), "from stdin");
}

// Two directory records pointing at one local header: the zip reader would see one member, and
// the names of the members after it would shift.
TEST_F(ArchiveUnpackTest, ZipsWhoseDirectoryRecordsShareALocalHeaderAreRefused) {
  fs::path zip = root() / "shared.zip";
  write_fixture(zip, FixtureFormat::zip,
                {file_member("a.txt", "1"), file_member("b.txt", "2"), file_member("c.txt", "3")});
  std::string bytes = *base::read_file(zip);
  std::size_t record = bytes.find("PK\x01\x02");
  record = bytes.find("PK\x01\x02", record + 4);  // the second directory record: b.txt
  ASSERT_NE(record, std::string::npos);
  ASSERT_EQ(bytes.substr(record + 46, 5), "b.txt");
  bytes.replace(record + 46, 5, "a.txt");
  bytes.replace(record + 42, 4, std::string(4, '\0'));  // the local header of a.txt
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;

  auto unpacked = ArchiveVfsProvider::unpack_archive(zip, root() / "dest");
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().message(), "Zip members 'a.txt' and 'a.txt' share one local header");
  EXPECT_TRUE(fs::is_empty(root() / "dest"));
}

TEST_F(ArchiveUnpackTest, ZipsWhoseLocalHeadersDisagreeWithTheDirectoryAreRefused) {
  fs::path zip = root() / "two-faced.zip";
  write_fixture(zip, FixtureFormat::zip, {file_member("shown.txt", "x")});
  rename_in_local_header(zip, "shown.txt", "../hid.xx");
  const std::string message =
      "Zip member names disagree between the local headers and the central directory: "
      "'../hid.xx' against 'shown.txt'";

  auto unpacked = ArchiveVfsProvider::unpack_archive(zip, root() / "dest");
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().message(), message);
  EXPECT_TRUE(fs::is_empty(root() / "dest"));
  auto listed = ArchiveVfsProvider::list_dir(zip, "", HiddenEntries::show);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), message);
  auto read = ArchiveVfsProvider::read_raw(zip, "shown.txt", 100);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().to_string(), "Entry 'shown.txt' not found in zip: " + message);
}

class ArchivePackTest : public SandboxedTest {
 protected:
  // The member names of a zip, in stored order, as `unzip -Z1` prints them.
  std::vector<std::string> zip_names(const fs::path& zip) {
    auto listed = base::run_process({.program = "unzip", .args = {"-Z1", zip.string()}});
    EXPECT_TRUE(listed && listed->success());
    std::vector<std::string> out;
    std::string line;
    std::istringstream lines(listed->stdout_text);
    while (std::getline(lines, line)) out.push_back(line);
    return out;
  }
};

TEST_F(ArchivePackTest, FilesAndFoldersIntoAZipThatUnzipAccepts) {
  auto notes = write("home/notes.txt", "my notes");
  write("home/pics/a.png", "png-a");
  write("home/pics/sub/b.png", "png-b");
  make_fifo("home/pics/pipe");  // special files are skipped, and never read
  fs::path zip = root() / "out" / "packed.zip";

  auto packed = std::async(std::launch::async, [&] {
    return ArchiveVfsProvider::pack_zip({notes, root() / "home" / "pics"}, zip);
  });
  ASSERT_EQ(packed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto files = packed.get();
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 3u);

  auto tested = base::run_process({.program = "unzip", .args = {"-t", zip.string()}});
  ASSERT_TRUE(tested);
  EXPECT_TRUE(tested->success()) << tested->stdout_text << tested->stderr_text;

  std::vector<std::string> entries = zip_names(zip);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], "notes.txt");
  EXPECT_EQ(entries[1], "pics/");
  EXPECT_EQ(std::set<std::string>(entries.begin() + 2, entries.end()),
            (std::set<std::string>{"pics/a.png", "pics/sub/", "pics/sub/b.png"}));
  auto sub = std::find(entries.begin(), entries.end(), "pics/sub/");
  EXPECT_LT(sub, std::find(entries.begin(), entries.end(), "pics/sub/b.png"));

  // Every member carries 1980-01-01 00:00 ("unzip -Z -T" prints yyyymmdd.hhmmss).
  auto verbose = base::run_process({.program = "unzip", .args = {"-Z", "-T", zip.string()}});
  ASSERT_TRUE(verbose && verbose->success());
  std::istringstream lines(verbose->stdout_text);
  std::string line;
  int dated = 0;
  while (std::getline(lines, line)) {
    if (line.find("notes.txt") != std::string::npos || line.find("pics/") != std::string::npos) {
      EXPECT_NE(line.find("19800101.000000"), std::string::npos) << line;
      ++dated;
    }
  }
  EXPECT_EQ(dated, 5);

  // Our own reader lists and reads it back.
  auto listed = ArchiveVfsProvider::list_dir(zip, "pics/sub", HiddenEntries::hide);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"b.png"}));
  EXPECT_EQ(ArchiveVfsProvider::read_raw(zip, "notes.txt", 100)->bytes, "my notes");
}

TEST_F(ArchivePackTest, NeverPacksTheArchiveBeingWritten) {
  write("project/a.txt", "a");
  write("project/deep/b.txt", "b");
  fs::path zip = root() / "project" / "deep" / "self.zip";
  auto files = ArchiveVfsProvider::pack_zip({root() / "project"}, zip);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 2u);
  std::vector<std::string> entries = zip_names(zip);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "project/deep/self.zip"), 0);

  // Packed again, with its earlier version in place and named as a source itself.
  auto again = ArchiveVfsProvider::pack_zip({root() / "project", zip}, zip);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 2u);
  auto tested = base::run_process({.program = "unzip", .args = {"-t", zip.string()}});
  EXPECT_TRUE(tested && tested->success());
}

// A pack that fails leaves the archive it was to replace as it was, and no temporary file.
TEST_F(ArchivePackTest, AFailedPackLeavesTheExistingArchiveUnchanged) {
  auto notes = write("home/notes.txt", "my notes");
  fs::path zip = root() / "out" / "kept.zip";
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({notes}, zip));
  const std::string before = *base::read_file(zip);

  write("home/other.txt", "other");
  auto failed =
      ArchiveVfsProvider::pack_zip({root() / "home" / "other.txt", root() / "home" / "gone"}, zip);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Source does not exist: " + (root() / "home/gone").string());
  EXPECT_EQ(*base::read_file(zip), before);
  EXPECT_EQ(zip_names(zip), (std::vector<std::string>{"notes.txt"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "out"), fs::directory_iterator()), 1);

  // A pack that succeeds replaces it.
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({root() / "home" / "other.txt"}, zip));
  EXPECT_EQ(zip_names(zip), (std::vector<std::string>{"other.txt"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "out"), fs::directory_iterator()), 1);
}

// Names are stored as UTF-8 with the flag that says so: other tools show and extract them as
// they were, and the provider reads them back unchanged.
TEST_F(ArchivePackTest, NamesCarryTheUtf8Flag) {
  const std::string name = "árvíztűrő tükörfúrógép.txt";
  fs::path source = write("src/" + name, "x");
  write("src/mappa ő/é.txt", "y");
  fs::path zip = root() / "names.zip";
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({source, root() / "src" / "mappa ő"}, zip));

  // Bit 11 of every central directory record's flags.
  std::string bytes = *base::read_file(zip);
  int records = 0;
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 4)) {
    ++records;
    EXPECT_TRUE(static_cast<unsigned char>(bytes[at + 9]) & 0x08) << "record " << records;
  }
  EXPECT_EQ(records, 3);

  auto listed = base::run_process({.program = "unzip",
                                   .args = {"-Z1", zip.string()},
                                   .env_overrides = {{"LC_ALL", "C.UTF-8"}}});
  ASSERT_TRUE(listed && listed->success());
  EXPECT_EQ(listed->stdout_text, name + "\nmappa ő/\nmappa ő/é.txt\n");
  fs::path extracted = root() / "extracted";
  auto unzipped = base::run_process({.program = "unzip",
                                     .args = {"-q", zip.string(), "-d", extracted.string()},
                                     .env_overrides = {{"LC_ALL", "C.UTF-8"}}});
  ASSERT_TRUE(unzipped && unzipped->success()) << unzipped->stderr_text;
  EXPECT_EQ(tree(extracted), (std::set<std::string>{name, "mappa ő/", "mappa ő/é.txt"}));

  auto read_back = ArchiveVfsProvider::list_dir(zip, "", HiddenEntries::show);
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(names(*read_back), (std::vector<std::string>{"mappa ő/", name}));
}

// A file of the system's own may report 0 bytes and stream without end: the pack reads a file
// only as far as the size its member declares, directly or through a link.
TEST_F(ArchivePackTest, AFileThatStreamsPastItsSizeIsReadOnlyToItsSize) {
  const fs::path pagemap = "/proc/self/pagemap";
  if (::access(pagemap.c_str(), R_OK) != 0) GTEST_SKIP() << "no readable " << pagemap;
  const fs::path link = root() / "map.bin";
  fs::create_symlink(pagemap, link);
  for (const fs::path& source : {pagemap, link}) {
    SCOPED_TRACE(source.string());
    const fs::path zip = root() / ("packed-" + source.filename().string() + ".zip");
    auto pending =
        std::async(std::launch::async, [&] { return ArchiveVfsProvider::pack_zip({source}, zip); });
    // Reading the whole map would take hours.
    ASSERT_EQ(pending.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    auto files = pending.get();
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, 1u);
    auto listing = ArchiveVfsProvider::list_dir(zip, "", HiddenEntries::show);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(names(*listing), std::vector<std::string>{source.filename().string()});
  }
}

// A FIFO at the destination (or a link to one) would hold the pack until a program read it:
// only a file is replaced by the archive.
TEST_F(ArchivePackTest, ADestinationThatIsNoFileIsRefusedAtOnce) {
  auto notes = write("home/notes.txt", "my notes");
  fs::path pipe = make_fifo("out/pipe.zip");
  fs::path link = root() / "out" / "link.zip";
  fs::create_symlink(pipe, link);
  for (const fs::path& dest : {pipe, link}) {
    SCOPED_TRACE(dest.string());
    auto pending =
        std::async(std::launch::async, [&] { return ArchiveVfsProvider::pack_zip({notes}, dest); });
    ASSERT_EQ(pending.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    auto packed = pending.get();
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error().to_string(),
              "Failed to create zip " + dest.string() + ": not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(link));
  // No temporary archive is left beside them.
  EXPECT_EQ(tree(root() / "out"), (std::set<std::string>{"link.zip", "pipe.zip"}));
}

TEST_F(ArchivePackTest, EdgeCases) {
  // No sources: an empty, valid archive.
  fs::path empty = root() / "empty.zip";
  auto none = ArchiveVfsProvider::pack_zip({}, empty);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 0u);
  auto listed = ArchiveVfsProvider::list_dir(empty, "", HiddenEntries::hide);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->entries.empty());

  // A source without a last name packs under "archive".
  write("home/u/x.txt", "x");
  fs::path unnamed = root() / "unnamed.zip";
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({root() / "home" / "u" / ".."}, unnamed));
  std::vector<std::string> entries = zip_names(unnamed);
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
            (std::set<std::string>{"archive/", "archive/u/", "archive/u/x.txt"}));

  // A missing source fails; the destination has been created by then.
  fs::path gone = root() / "gone.zip";
  auto missing = ArchiveVfsProvider::pack_zip({root() / "home" / "gone"}, gone);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Source does not exist: " + (root() / "home/gone").string());
  EXPECT_TRUE(fs::exists(gone));

  // Two sources with the same base name would give the same member name twice.
  write("one/same.txt", "1");
  write("two/same.txt", "2");
  auto twice = ArchiveVfsProvider::pack_zip({root() / "one/same.txt", root() / "two/same.txt"},
                                            root() / "twice.zip");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "Duplicate filename in zip: same.txt");
}

}  // namespace
}  // namespace varmello::vfs
