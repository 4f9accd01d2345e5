/*
 * Exercises listing, previewing, reading and unpacking of zip, tar and tar.gz archives through
 * ArchiveVfsProvider, along with safe_archive_rel_path, the rule that turns a member name into a
 * relative path. The fixture-based cases build an archive under the sandbox root, hand it to the
 * provider, and compare the returned listing, bytes, count or error text with exact values. Unpack
 * cases also compare the whole destination tree, so a stray or leftover file fails them as surely
 * as a missing one. Some zip cases patch the finished bytes, which ties them to fixed offsets in
 * the zip layout. Error wording is part of what is checked, so changing a message in the provider
 * means changing it here.
 */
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
using test_support::names;
using test_support::SandboxedTest;
using test_support::tree;
using test_support::write_fixture;

// Checks the lexical rule by itself, with no archive involved. Current-folder parts, doubled
// slashes and a trailing slash vanish, so "a//b/" becomes "a/b". A backslash is an ordinary
// character: "..\x" is one component with an odd name, not a step to the parent, and comes back
// unchanged.
TEST(SafeArchiveRelPath, RefusesRootsAndParentsDropsCurrent) {
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"a/b.txt", "a/b.txt"}, {"./a/./b", "a/b"}, {"..\\x", "..\\x"}, {"a//b/", "a/b"}};
  for (const auto& [input, expected] : accepted) {
    SCOPED_TRACE(input);
    auto result = safe_archive_rel_path(input);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->string(), expected);
  }
  // A parent step is refused wherever it stands, even after a named folder as in "a/../../b". A
  // path with nothing left once its "." parts are dropped gets the separate "Empty" message. Names
  // with a NUL carry explicit lengths because a plain literal would end at the NUL: the fixed
  // message text is 36 bytes, so the 10-byte name gives 46 and the 7-byte name gives 43.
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
    // Both sides are compared at full length, so a message cut at the NUL would fail here.
    EXPECT_EQ(result.error().message(), message);
  }
}

// Adds nothing to the sandboxed fixture; the separate type gives these tests their own suite name
// while each still works under root().
class ArchiveListTest : public SandboxedTest {};

// The archive stores one member, a/b/c.txt, and no folder members, so the entries for a and b have
// to be derived from that path. The listing is walked one level at a time to show that each level
// holds its direct children and not the deeper file.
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
    // A derived folder has no stored record behind it, yet it must still be a full entry: size 0,
    // read-only, and a URI made of the archive's path, "!/" and the inner path.
    const core::FileEntry& a = top->entries[0];
    EXPECT_EQ(a.path, "a");
    EXPECT_EQ(a.uri, "archive://" + archive.string() + "!/a");
    EXPECT_EQ(a.size, 0u);
    EXPECT_TRUE(a.readonly);
    EXPECT_FALSE(a.is_archive);
    EXPECT_EQ(top->uri, "archive://" + archive.string() + "!/");
    // Going up from the archive's top leaves the archive and leads to the local folder that holds
    // it; deeper levels have an archive URI as their parent.
    EXPECT_EQ(top->parent_uri, "local://" + root().string());

    // Slashes around the inner path are tolerated: "/a/" lists the folder that appears as "a" in
    // the level above.
    auto middle = ArchiveVfsProvider::list_dir(archive, "/a/", HiddenEntries::hide);
    ASSERT_TRUE(middle);
    EXPECT_EQ(names(*middle), (std::vector<std::string>{"b/"}));
    EXPECT_EQ(middle->parent_uri, "archive://" + archive.string() + "!/");

    auto inner = ArchiveVfsProvider::list_dir(archive, "a/b", HiddenEntries::hide);
    ASSERT_TRUE(inner);
    ASSERT_EQ(names(*inner), (std::vector<std::string>{"c.txt"}));
    // The fixture gives the time in seconds and the entry holds milliseconds, so 1'700'000'000
    // becomes 1'700'000'000'000 for the tar formats. The size of 5 is the length of "hello".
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
  // Each call below takes its descriptor by move, so listing and reading need one each. They must
  // be opened before the files are removed: on POSIX an open descriptor keeps reaching the removed
  // file's contents, while a later open would find the replacement.
  auto for_listing = open(archive);
  auto for_reading = open(archive);
  auto for_empty = open(empty);
  // This reference listing is taken by path while the name still leads to the original archive;
  // after the swap below it could no longer be produced.
  const auto by_path = *ArchiveVfsProvider::list_dir(archive, "in", HiddenEntries::hide);
  fs::remove(archive);
  write_fixture(archive, FixtureFormat::zip, {file_member("in/other.txt", "swapped")});
  // The empty archive's name is given a copy of the swapped, non-empty one. A listing that fell
  // back to the path would therefore show the folder "in" and fail the check that there are no
  // entries.
  fs::remove(empty);
  fs::copy_file(archive, empty);

  auto listed = ArchiveVfsProvider::list_open_archive(std::move(for_listing), archive, "in",
                                                      HiddenEntries::hide);
  ASSERT_TRUE(listed) << listed.error();
  // The whole listing is compared, URIs included, so reading through a descriptor must give the
  // same answer as reading by path did before the swap.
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

// The member order is deliberately awkward. The folder member a/ comes after a/x and must not
// produce a second entry, z/ is known from its folder member alone, and docsextra/ shares its
// first letters with docs/ without lying inside it.
TEST_F(ArchiveListTest, FolderMembersPrefixesHiddenAndOrder) {
  fs::path archive = root() / "mixed.zip";
  write_fixture(archive, FixtureFormat::zip,
                {file_member("a/x", "1"), folder_member("a/"), file_member("docs/readme", "2"),
                 folder_member("docs/"), file_member("docsextra/f", "3"),
                 file_member(".git/config", "4"), file_member("a/.env", "5"),
                 file_member("B.txt", "6"), file_member("a.txt", "7"), folder_member("z/")});
  auto top = ArchiveVfsProvider::list_dir(archive, "", HiddenEntries::hide);
  ASSERT_TRUE(top) << top.error();
  // Folders come before files, and names are ordered without regard to case: by byte value "B.txt"
  // (0x42) would come before "a.txt" (0x61), but here it comes after.
  EXPECT_EQ(names(*top),
            (std::vector<std::string>{"a/", "docs/", "docsextra/", "z/", "a.txt", "B.txt"}));
  // Membership must be decided on whole path components. A bare prefix test for "docs" would also
  // take in docsextra/f.
  auto docs = ArchiveVfsProvider::list_dir(archive, "docs", HiddenEntries::hide);
  ASSERT_TRUE(docs);
  EXPECT_EQ(names(*docs), (std::vector<std::string>{"readme"}));
  auto a = ArchiveVfsProvider::list_dir(archive, "a", HiddenEntries::hide);
  ASSERT_TRUE(a);
  EXPECT_EQ(names(*a), (std::vector<std::string>{"x"}));
  auto a_all = ArchiveVfsProvider::list_dir(archive, "a", HiddenEntries::show);
  ASSERT_TRUE(a_all);
  EXPECT_EQ(names(*a_all), (std::vector<std::string>{".env", "x"}));
  // No folder member exists for .git; it is implied by .git/config. The hidden rule therefore has
  // to apply to derived folders as well, which is why it is absent from the first listing and
  // leads this one.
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
    // The archive's own "./" member adds no entry, and "././twice.txt" loses both prefixes. Since
    // sub/ sorts first, index 1 in the checks below is one.txt.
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

    // The stored name is "./sub/x.txt", so looking a member up must drop the prefix in the same
    // way as listing does; otherwise an entry shown in a listing could not be opened by its own
    // path.
    auto preview = ArchiveVfsProvider::preview(archive, "sub/x.txt");
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->text_preview, "xx");
    auto raw = ArchiveVfsProvider::read_raw(archive, "twice.txt", 100);
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->bytes, "22");
  }
}

TEST_F(ArchiveListTest, Refusals) {
  // No x.7z exists in the sandbox, yet the answer concerns the format and not a missing file: the
  // format is judged from the name before any open is tried.
  auto unsupported = ArchiveVfsProvider::list_dir(root() / "x.7z", "", HiddenEntries::hide);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().message(),
            "Unsupported archive format: " + (root() / "x.7z").string());
  auto missing = ArchiveVfsProvider::list_dir(root() / "gone.zip", "", HiddenEntries::hide);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Cannot open zip " + (root() / "gone.zip").string());
  // The name promises gzip but the content is not, so the format check passes and the failure
  // comes from reading. The test asks for an error without fixing its wording.
  auto corrupt = write("bad.tar.gz", "this is not gzip");
  EXPECT_FALSE(ArchiveVfsProvider::list_dir(corrupt, "", HiddenEntries::hide));
}

class ArchiveReadTest : public SandboxedTest {};

// The two limits behave differently. A preview is cut at 262'144 bytes and flagged as truncated,
// while a raw read has a limit given by the caller and refuses a larger member outright.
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
    // Of 300'000 bytes the preview keeps 262'144, but size still reports the full member, so a
    // reader can tell how much is left out.
    EXPECT_TRUE(over->truncated);
    EXPECT_EQ(over->text_preview->size(), 262'144u);
    EXPECT_EQ(over->size, 300'000u);
    EXPECT_EQ(over->uri, "archive://" + archive.string() + "!/big.txt");
    // A member of exactly 262'144 bytes is the boundary case: it fits, so it must not be marked as
    // truncated. The leading slash is accepted here as it is in listings.
    auto whole = ArchiveVfsProvider::preview(archive, "/exact.txt");
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->truncated);
    EXPECT_EQ(whole->mime_hint, "text/plain");

    // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with a limit of 9,
    // with no shortened result.
    auto raw = ArchiveVfsProvider::read_raw(archive, "dir/file.bin", 10);
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->bytes, "0123456789");
    EXPECT_EQ(raw->mime_type, "application/octet-stream");
    auto refused = ArchiveVfsProvider::read_raw(archive, "dir/file.bin", 9);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Archive entry 'dir/file.bin' exceeds raw view limit");
  }
}

// The wording depends on the format, "in tar archive" or "in zip", so the two messages are checked
// apart.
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

using ArchiveUnpackTest = SandboxedTest;

// The count returned covers written files alone. Of the five members, top/one.txt and a/b count;
// the folder member is created but not counted, and both links are left out. The folder a/ has no
// member of its own and is made because a/b needs it.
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
  // One archive with an unsafe member, the refusal expected for it, and in inside the tree left in
  // the destination. With default options members are written as they are reached and kept after a
  // refusal, so first.txt remains although ../evil stops the unpack.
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
    // The loop variable refers to the element in the vector, so the pointer difference is its
    // index: the folders are case-0, case-1 and case-2. Iterating by value would break this
    // arithmetic.
    fs::path work = make_dir("case-" + std::to_string(&c - cases.data()));
    // unpack_archive receives a path and no format, so the file name must carry the extension that
    // matches what write_fixture produced.
    fs::path archive = work / (c.format == FixtureFormat::zip ? "a.zip" : "a.tar.gz");
    if (c.format == FixtureFormat::tar) archive = work / "a.tar";
    write_fixture(archive, c.format, c.members);
    // The destination lies two levels below the work folder so that an escape would land where the
    // test can see it. From dest/inner, both "../evil" and "ok/../../evil" lead to dest/evil,
    // which is checked below together with work/evil.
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
  // The count is 1 because the skipped link is not a written file.
  EXPECT_EQ(*files, 1u);
  // The link check is needed beside the next one: is_regular_file follows links in the path, so it
  // would also hold if escape were a link and the file had landed in the outside folder.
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

// Links made before the unpack are as dangerous as links in the archive, since writing through
// them would change files elsewhere. The default options replace a regular file, but a link at the
// member's name or at any folder on the way to it is refused.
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
    // The name length keeps the archives apart: the members are 23, 26 and 9 characters long,
    // giving a23.zip, a26.zip and a9.zip. A new case of equal length would reuse a name.
    fs::path archive = root() / ("a" + std::to_string(member.size()) + ".zip");
    write_fixture(archive, FixtureFormat::zip, {file_member(member, "evil")});
    auto result = ArchiveVfsProvider::unpack_archive(archive, dest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Unsafe archive entry path rejected: " + member);
  }
  // Comparing the whole outside tree also catches a folder "sub" created through the link before
  // the refusal.
  EXPECT_EQ(tree(outside), (std::set<std::string>{"victim.txt"}));
  EXPECT_EQ(*base::read_file(outside / "victim.txt"), "original");
}

// What already stands at a member's name in the destination. A regular file is replaced (and a
// hard link to a file elsewhere is never written through); anything else is refused without
// waiting on it.
TEST_F(ArchiveUnpackTest, ExistingEntriesAtAMembersNameAreReplacedOrRefused) {
  write("outside/linked.txt", "outside content");
  fs::path dest = make_dir("dest");
  // Both names now share one file. Truncating and rewriting dest/linked.txt in place would change
  // the outside content too, so the member has to arrive as a new file that takes over the name.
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
    // Opening a FIFO for writing blocks until a reader appears. The unpack runs on its own thread
    // so that such a wait turns into a test failure after 20 seconds instead of a hung run.
    auto unpacked = std::async(std::launch::async,
                               [&] { return ArchiveVfsProvider::unpack_archive(archive, dest); });
    if (unpacked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Release a writer blocked on the FIFO so that the test ends.
      base::UniqueFd reader(::open((dest / "pipe").c_str(), O_RDONLY | O_NONBLOCK));
      // FAIL returns from the test, and the destructor of a future from std::async waits for its
      // task. Without the reader opened above, leaving the test would block just as the unpack
      // did.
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

// Refusing applies in two situations that share one message and the conflict kind: a file present
// before the unpack, and a file that an earlier member of the same archive has just written.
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
    // The destination was empty at the start, so the first member is written and the second then
    // meets it. The first content stays: the refusal does not undo earlier writes.
    EXPECT_EQ(*base::read_file(dest / "same.txt"), "first");
    EXPECT_EQ(tree(dest), (std::set<std::string>{"same.txt"}));

    // A file already there is refused the same way and kept.
    ASSERT_TRUE(base::write_file(dest / "same.txt", "mine"));
    EXPECT_FALSE(ArchiveVfsProvider::unpack_archive(archive, dest, refuse));
    EXPECT_EQ(*base::read_file(dest / "same.txt"), "mine");

    // With default options both steps replace: "first" takes the place of "mine", then "second"
    // takes the place of "first", so the last member of a name wins.
    auto replaced = ArchiveVfsProvider::unpack_archive(archive, dest);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(*base::read_file(dest / "same.txt"), "second");
  }
}

// Member names from a Latin-1 system ("r\xe9sum\xe9.txt") are written with U+FFFD in place of
// the bytes that are not UTF-8, so two such names can reach one file: the second member is
// refused rather than written over the first, also where existing files are replaced. A member
// stored twice under the very same bytes ("./" aside) is still the archive's later version.
TEST_F(ArchiveUnpackTest, MembersWhoseNamesMeetOnlyThroughReplacedBytesNeverOverwriteEachOther) {
  const std::pair<FixtureFormat, std::string> formats[] = {
      {FixtureFormat::zip, "latin1.zip"},
      {FixtureFormat::tar, "latin1.tar"},
      {FixtureFormat::tar_gz, "latin1.tar.gz"}};
  // Each byte that is not valid UTF-8 becomes the three bytes EF BF BD, so the 10-byte stored name
  // becomes 14 bytes on disk. The hex escapes end where they should because the characters after
  // them, "s" and ".", are not hex digits; a name with a letter from a to f there would need a
  // split literal.
  const std::string shown = "r\xEF\xBF\xBDsum\xEF\xBF\xBD.txt";
  for (const auto& [format, name] : formats) {
    SCOPED_TRACE(name);
    fs::path archive = root() / name;
    write_fixture(
        archive, format,
        {file_member("r\xe9sum\xe9.txt", "first"), file_member("r\xe8sum\xe8.txt", "second")});
    fs::path dest = make_dir("dest-" + name);
    // The names differ as stored (e9 against e8) but are equal once replaced. Default options are
    // used on purpose: replacing existing files must not let one member silently take the place of
    // a different one.
    auto unpacked = ArchiveVfsProvider::unpack_archive(archive, dest);
    ASSERT_FALSE(unpacked) << *unpacked << " files written";
    EXPECT_EQ(unpacked.error().kind(), base::ErrorKind::conflict);
    EXPECT_EQ(unpacked.error().message(),
              "Two archive members unpack to one name: " + (dest / shown).string());
    EXPECT_EQ(*base::read_file(dest / shown), "first");

    // The counterpart: without its "./" the first name has the same bytes as the second, so this
    // is one member stored twice and the later content wins. It gets its own archive and
    // destination so that nothing from the refused run is in the way.
    fs::path again = root() / ("again-" + name);
    write_fixture(
        again, format,
        {file_member("./r\xe9sum\xe9.txt", "first"), file_member("r\xe9sum\xe9.txt", "second")});
    fs::path later = make_dir("later-" + name);
    auto replaced = ArchiveVfsProvider::unpack_archive(again, later);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(*base::read_file(later / shown), "second");
    EXPECT_EQ(tree(later), (std::set<std::string>{shown}));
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
    // The order matters. first.txt is free and stands before the taken name, so it would show up
    // in the tree if members were written while the names were still being checked. The unsafe
    // member comes last, to be reached once no name is taken.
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
    // The same archive and options are used again, so the only change is that docs/taken.txt is
    // now free. The advance pass must not replace the usual refusal of an unsafe path with some
    // other error.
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
      // Each mode gets a destination of its own that does not exist yet, so the empty tree
      // expected below cannot hide files from the other mode's run.
      fs::path dest = root() / ("dest-" + name + (existing == ExistingFiles::refuse ? "-r" : ""));
      std::vector<std::string> seen;
      UnpackOptions options;
      options.existing = existing;
      // Records each path it is asked about and refuses from docs/walled on. The error it returns
      // has to reach the caller unchanged, which the check for the bare message "walled" confirms.
      options.check_member = [&](const fs::path& relative) -> base::Result<void> {
        seen.push_back(relative.string());
        if (relative.string().starts_with("docs/walled")) return base::Error::permission("walled");
        return base::ok();
      };
      auto refused = ArchiveVfsProvider::unpack_archive(archive, dest, options);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message(), "walled");
      EXPECT_EQ(tree(dest), std::set<std::string>{});
      // Paths arrive cleaned: "./first.txt" is seen as "first.txt" and the folder member "docs/"
      // as "docs", without its slash.
      std::vector<std::string> expected = {"first.txt", "docs"};
      // A zip records the link as a file holding its target, which the unpack writes.
      if (format == FixtureFormat::zip) expected.push_back("docs/link");
      expected.push_back("docs/walled/x.txt");
      // Comparing the full sequence also shows that each member is judged once and in archive
      // order, so a callback that keeps state is not called a second time for the same member.
      EXPECT_EQ(seen, expected);
    }
  }
}

// What a killed unpack left (its temporary files, unlocked) goes before the next unpack writes
// into that folder; the file of an unpack still running (locked) stays, as does whatever is in
// folders the unpack does not write into.
TEST_F(ArchiveUnpackTest, LeftoversOfKilledUnpacksAreRemovedBeforeWritingIntoTheirFolder) {
  // The destination holds one leftover in a folder for each outcome: dest and sub are written into
  // by the archive below, other is not. The notes file shares the prefix but lacks the 16 hex
  // digits and the .tmp ending, so it must not be taken for a leftover.
  fs::path dest = make_dir("dest");
  write("dest/.varmello-unpack-0123456789abcdef.tmp", std::string(4096, 'x'));
  write("dest/sub/.varmello-unpack-1111111111111111.tmp", "y");
  write("dest/other/.varmello-unpack-2222222222222222.tmp", "z");
  write("dest/.varmello-unpack-notes.txt", "not one of ours");
  write("dest/.varmello-unpack-3333333333333333.tmp", "held");
  // The lock stands for an unpack still at work. flock locks belong to the open file description,
  // so this one conflicts with another open of the same file even within this process. The
  // descriptor has to live past the unpack, since closing it would release the lock.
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

// Rewrites the name in the first local header of a zip: other tools show the central
// directory's name, the zip reader the local one.
void rename_in_local_header(const fs::path& zip, std::string_view from, std::string_view to) {
  // Equal lengths keep every later offset in the zip valid, including those stored in the central
  // directory. A failed ASSERT returns from this helper alone, and the calling test carries on.
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = *base::read_file(zip);
  std::size_t at = bytes.find(from);
  // A local header has 30 fixed bytes before the name, so the first member's name starts at offset
  // 30. Finding it there shows that the header's copy is the one replaced; the directory's copy,
  // further on, stays as it was.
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
  // The name occurs in the local header and again in the central directory, and both copies must
  // change. Writing the NUL over the X keeps the length, and the changed copy no longer matches,
  // so searching again from the same position moves on to the next one.
  for (std::size_t at = bytes.find("safeXend"); at != std::string::npos;
       at = bytes.find("safeXend", at)) {
    bytes[at + 4] = '\0';
  }
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;

  auto unpacked = ArchiveVfsProvider::unpack_archive(zip, root() / "dest");
  ASSERT_FALSE(unpacked);
  // The expected text is 36 bytes of message and the 8-byte name, 44 in all, so the error must
  // show the name past its NUL. The member a.txt comes earlier in the archive and is already
  // written when the refusal comes.
  EXPECT_EQ(unpacked.error().message(),
            std::string("Unsafe archive entry path rejected: safe\0end", 44));
  EXPECT_EQ(tree(root() / "dest"), (std::set<std::string>{"a.txt"}));
}

// Zips written by Info-ZIP's zip read with their names from the central directory: with zip64
// fields, streamed (sizes after the data), and with an archive comment.
TEST_F(ArchiveUnpackTest, ZipsFromOtherWritersAreNamedAndUnpacked) {
  write("src/a.txt", "alpha");
  write("src/sub/b.txt", "beta");
  // One run of the zip program. With stdin_data set, the text is either the content of a member
  // ("-" as input, which also becomes its name) or the archive comment asked for by -z; tree is
  // what the unpack should leave.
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
    // zip adds to an archive that already exists, so an out.zip left in place would mix members of
    // two cases. Removing a missing file is not an error, which covers the first round.
    fs::remove(root() / "src" / "out.zip");
    // The zip program must be installed on the machine running the test; without it the assertion
    // below fails, as the case is not skipped.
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
  // PK\x01\x02 marks a central directory record. Within a record the local header's offset takes 4
  // bytes at 42 and the name starts at 46, which is what the edits below rely on.
  std::size_t record = bytes.find("PK\x01\x02");
  record = bytes.find("PK\x01\x02", record + 4);  // the second directory record: b.txt
  ASSERT_NE(record, std::string::npos);
  ASSERT_EQ(bytes.substr(record + 46, 5), "b.txt");
  // The name is changed along with the offset so that the record agrees with the local header it
  // now points to. Otherwise the names would disagree and the shared header might not be what
  // causes the refusal.
  bytes.replace(record + 46, 5, "a.txt");
  bytes.replace(record + 42, 4, std::string(4, '\0'));  // the local header of a.txt
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;

  auto unpacked = ArchiveVfsProvider::unpack_archive(zip, root() / "dest");
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().message(), "Zip members 'a.txt' and 'a.txt' share one local header");
  // is_empty throws for a path that does not exist, so this also shows that the destination folder
  // is created even when the archive is refused before any member is written.
  EXPECT_TRUE(fs::is_empty(root() / "dest"));
}

TEST_F(ArchiveUnpackTest, ZipsWhoseLocalHeadersDisagreeWithTheDirectoryAreRefused) {
  fs::path zip = root() / "two-faced.zip";
  write_fixture(zip, FixtureFormat::zip, {file_member("shown.txt", "x")});
  // Both names are 9 characters long, as the helper requires. The directory shows a harmless name
  // while the local header, which the zip reader follows, leads to the parent folder.
  rename_in_local_header(zip, "shown.txt", "../hid.xx");
  const std::string message =
      "Zip member names disagree between the local headers and the central directory: "
      "'../hid.xx' against 'shown.txt'";

  auto unpacked = ArchiveVfsProvider::unpack_archive(zip, root() / "dest");
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().message(), message);
  EXPECT_TRUE(fs::is_empty(root() / "dest"));
  // Listing has to refuse as well, otherwise a user would be shown one name while the reader works
  // with another.
  auto listed = ArchiveVfsProvider::list_dir(zip, "", HiddenEntries::show);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), message);
  auto read = ArchiveVfsProvider::read_raw(zip, "shown.txt", 100);
  ASSERT_FALSE(read);
  // Reading wraps the cause: the outer text says the entry was not found, and to_string adds the
  // disagreement after a colon. This is why to_string is compared here and message in the checks
  // above.
  EXPECT_EQ(read.error().to_string(), "Entry 'shown.txt' not found in zip: " + message);
}

}  // namespace
}  // namespace varmello::vfs
