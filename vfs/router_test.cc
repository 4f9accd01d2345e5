/*
 * Runs VfsRouter calls against real files in a temporary folder and compares the returned values,
 * the error texts and what is left on disk. A call yields an awaitable that run_awaitable drives
 * to its end on an io_context of its own, so the calls in a test happen strictly one after
 * another, in the order written. Named results that should succeed are asserted before they are
 * dereferenced, while expected failures pass through error_of to become comparable text. The
 * deletion tests lean on order inside a single request: locations before a failure are gone,
 * locations after it are untouched.
 */
#include "vfs/router.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/process.h"
#include "vfs/archive_fixture_test_support.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using test_support::run_awaitable;
using test_support::SandboxedTest;

// Adds a router and two text helpers to the sandbox; tests place their files below root().
class RouterTest : public SandboxedTest {
 protected:
  // The path goes in unescaped. Several tests compare this text with locations the router returns,
  // so they also pin that a name such as "New folder" comes back with its space as it is.
  std::string local(const fs::path& path) { return "local://" + path.string(); }
  template <class T>
  std::string error_of(base::Result<T> result) {
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. An unexpected
    // success is recorded here, and the empty string returned for it then differs from the message
    // the caller expects.
    EXPECT_FALSE(result);
    return result ? std::string() : result.error().message();
  }
  VfsRouter router;
};

// The refusal depends on the scheme, so none of the hosts, buckets or archives named here has to
// exist.
TEST_F(RouterTest, OtherSchemesAreRefusedWithTheirMessages) {
  struct Case {
    std::string label;
    std::string message;
    std::string got;
  };
  const std::vector<Case> cases = {
      {"list sftp", "VFS scheme 'sftp' is planned for a later phase",
       error_of(run_awaitable(router.list_dir("sftp://host/x", HiddenEntries::hide)))},
      {"preview catalog", "Preview for 'catalog' is not implemented yet",
       error_of(run_awaitable(router.preview("catalog://v/x")))},
      {"raw s3", "Raw read for 's3' is not implemented yet",
       error_of(run_awaitable(router.read_raw_bytes("S3://bucket/k", 10)))},
      {"write archive", "write_text currently supports local:// files",
       error_of(run_awaitable(router.write_text("archive:///a.zip!/x", "t")))},
      {"write peer", "write_text currently supports local:// files",
       error_of(run_awaitable(router.write_text("peer://p/x", "t")))},
      {"mkdir archive", "mkdir currently supports local:// destinations",
       error_of(run_awaitable(router.mkdir("archive:///a.zip!/", "x")))},
      {"rename gdrive", "rename currently supports local:// paths",
       error_of(run_awaitable(router.rename("gdrive://x/y", "z")))},
      {"delete archive", "delete currently supports local:// paths",
       error_of(run_awaitable(router.delete_entries({"archive:///a.zip!/x"})))},
      {"unparsable", "Empty VFS URI", error_of(run_awaitable(router.preview("   ")))},
      {"unknown scheme", "Unsupported VFS scheme: ftps",
       error_of(run_awaitable(router.list_dir("FTPS://host/x", HiddenEntries::hide)))},
  };
  for (const auto& c : cases) {
    // Names the failing row in the output; with EXPECT_EQ below, one mismatch does not hide the
    // rows after it.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.got, c.message);
  }
}

// Follows the locations the router itself hands out: folder, archive root, folder inside the
// archive, then the member's preview and bytes. A change to the location text of entries therefore
// breaks the later steps too.
TEST_F(RouterTest, LocalAndArchiveLocationsAreServed) {
  write("dir/a.txt", "alpha");
  fs::path zip = root() / "dir" / "pack.zip";
  test_support::write_fixture(zip, test_support::FixtureFormat::zip,
                              {test_support::file_member("in/b.txt", "beta")});

  auto listing = run_awaitable(router.list_dir(local(root() / "dir"), HiddenEntries::hide));
  ASSERT_TRUE(listing) << listing.error();
  // Has to stop the test on a mismatch, since entries[1] is read next. That index counts on
  // "a.txt" being listed before "pack.zip".
  ASSERT_EQ(listing->entries.size(), 2u);
  EXPECT_TRUE(listing->entries[1].is_archive);

  // The archive file's own location lists its folder; its archive location lists its content.
  auto holder = run_awaitable(router.list_dir(listing->entries[1].uri, HiddenEntries::hide));
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->focus_name, "pack.zip");
  auto inside =
      run_awaitable(router.list_dir("archive://" + zip.string() + "!/", HiddenEntries::hide));
  ASSERT_TRUE(inside) << inside.error();
  // The fixture was given the single member "in/b.txt", yet the archive root shows one entry: the
  // folder "in", whose own listing then holds the file.
  ASSERT_EQ(inside->entries.size(), 1u);
  auto member = run_awaitable(router.list_dir(inside->entries[0].uri, HiddenEntries::hide));
  ASSERT_TRUE(member);
  EXPECT_EQ(member->entries[0].uri, "archive://" + zip.string() + "!/in/b.txt");

  auto preview = run_awaitable(router.preview(member->entries[0].uri));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->text_preview, "beta");
  auto raw = run_awaitable(router.read_raw_bytes(member->entries[0].uri, 100));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->bytes, "beta");
  EXPECT_EQ(raw->mime_type, "text/plain; charset=utf-8");

  auto local_raw = run_awaitable(router.read_raw_bytes((root() / "dir/a.txt").string(), 100));
  ASSERT_TRUE(local_raw);
  EXPECT_EQ(local_raw->bytes, "alpha");
  auto local_preview = run_awaitable(router.preview(local(root() / "dir/a.txt")));
  ASSERT_TRUE(local_preview);
  EXPECT_EQ(local_preview->text_preview, "alpha");

  auto bad_archive = run_awaitable(router.list_dir("archive://!/x", HiddenEntries::hide));
  EXPECT_EQ(error_of(std::move(bad_archive)),
            "Invalid archive URI (expected archive://<path>!/<inner>): archive://!/x");
}

TEST_F(RouterTest, WriteTextSavesThroughTheProvider) {
  // Folder "sub" does not exist yet, so this also covers the creation of missing parent folders by
  // the write.
  auto written = run_awaitable(router.write_text(local(root() / "sub/new.txt"), "saved"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, 5u);
  EXPECT_EQ(*base::read_file(root() / "sub/new.txt"), "saved");
  // Empty text is a valid save and reports 0 bytes, which must stay distinct from an error.
  EXPECT_EQ(*run_awaitable(router.write_text(local(root() / "empty.txt"), "")), 0u);
}

TEST_F(RouterTest, MkdirNamesAndExistingEntries) {
  // White space is trimmed at the ends and kept inside: " New folder " becomes "New folder", both
  // on disk and in the returned location.
  auto made = run_awaitable(router.mkdir(local(root()), " New folder "));
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, local(root() / "New folder"));
  EXPECT_TRUE(fs::is_directory(root() / "New folder"));
  // An existing folder is no error.
  EXPECT_EQ(*run_awaitable(router.mkdir(local(root()), "New folder")), *made);

  // Names are judged after trimming but quoted as given: " .. " is refused because it trims to
  // "..", and its message still shows the spaces. "a\\b" in the source is a name with one
  // backslash.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"a/b", "Invalid entry name: 'a/b'"}, {" .. ", "Invalid entry name: ' .. '"},
      {"   ", "Invalid entry name: '   '"}, {"a\\b", "Invalid entry name: 'a\\b'"},
      {".", "Invalid entry name: '.'"},
  };
  for (const auto& [name, message] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of(run_awaitable(router.mkdir(local(root()), name))), message);
  }

  // The tolerance for existing entries covers folders; a regular file under that name makes the
  // call fail.
  write("taken", "file");
  auto over_file = run_awaitable(router.mkdir(local(root()), "taken"));
  EXPECT_EQ(error_of(std::move(over_file)),
            "Failed to create directory " + (root() / "taken").string());
}

TEST_F(RouterTest, RenameWithinTheFolder) {
  write("old.txt", "x");
  auto renamed = run_awaitable(router.rename(local(root() / "old.txt"), " new.txt "));
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(*renamed, local(root() / "new.txt"));
  EXPECT_TRUE(fs::exists(root() / "new.txt"));
  EXPECT_FALSE(fs::exists(root() / "old.txt"));

  write("other.txt", "y");
  // Renaming an entry to the name it already has is refused as well, because the destination found
  // is the entry itself.
  EXPECT_EQ(error_of(run_awaitable(router.rename(local(root() / "new.txt"), "new.txt"))),
            "A destination with name '" + (root() / "new.txt").string() + "' already exists");
  EXPECT_EQ(error_of(run_awaitable(router.rename(local(root() / "new.txt"), "other.txt"))),
            "A destination with name '" + (root() / "other.txt").string() + "' already exists");
  // A POSIX rename silently replaces an existing file, so the content is compared to show that the
  // refusal came before any system call could overwrite it.
  EXPECT_EQ(*base::read_file(root() / "other.txt"), "y");
  EXPECT_EQ(error_of(run_awaitable(router.rename("local:///", "x"))),
            "Path has no parent directory");
  // The root has no parent and the name is bad, and the name's message wins: the new name is
  // checked before the parent folder.
  EXPECT_EQ(error_of(run_awaitable(router.rename("local:///", "../x"))),
            "Invalid entry name: '../x'");
  // A missing source has no check with a message of its own; it surfaces as a failed rename naming
  // both full paths.
  auto missing = run_awaitable(router.rename(local(root() / "gone"), "x"));
  EXPECT_EQ(error_of(std::move(missing)),
            "Failed to rename " + (root() / "gone").string() + " -> " + (root() / "x").string());
}

// A NUL byte would end a name early in every system call ("a\0/../b" is "a" there): it is
// refused in locations and in new names, and nothing is written.
TEST_F(RouterTest, NulBytesInNamesAreRefused) {
  using namespace std::string_literals;
  // The sole entry in the root; the last check counts on nothing else being written here.
  write("old.txt", "x");
  const std::string uri_refusal = "VFS URI contains a NUL byte";
  struct Case {
    std::string label;
    base::Result<std::string> result;
    std::string message;
  };
  // Turns a count into text so that calls returning numbers and calls returning locations fit the
  // same Case; an error is passed on unchanged.
  auto as_text = [](base::Result<std::uint64_t> count) -> base::Result<std::string> {
    if (!count) return std::move(count).error();
    return std::to_string(*count);
  };
  std::vector<Case> cases;
  // The s suffix matters on each literal holding "\0": it makes a std::string of the full length,
  // where a plain literal would be cut at the NUL and the case would test an ordinary name.
  cases.push_back(
      {"write",
       as_text(run_awaitable(router.write_text(local(root() / "new.txt") + "\0.evil"s, "text"))),
       uri_refusal});
  cases.push_back(
      {"mkdir parent", run_awaitable(router.mkdir(local(root()) + "\0/x"s, "sub")), uri_refusal});
  cases.push_back({"mkdir name", run_awaitable(router.mkdir(local(root()), "sub\0..x"s)),
                   "Invalid entry name: 'sub\0..x'"s});
  cases.push_back({"rename source",
                   run_awaitable(router.rename(local(root() / "old.txt") + "\0"s, "y")),
                   uri_refusal});
  cases.push_back({"rename name", run_awaitable(router.rename(local(root() / "old.txt"), "y\0z"s)),
                   "Invalid entry name: 'y\0z'"s});
  // Cut at the NUL, this location would name old.txt itself, so a missed check would delete the
  // file.
  cases.push_back(
      {"delete",
       as_text(run_awaitable(router.delete_entries({local(root() / "old.txt") + "\0/../x"s}))),
       uri_refusal});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().message(), c.message);
  }
  EXPECT_EQ(fs::directory_entry(root() / "old.txt").exists(), true);
  // A count of one shows that no "new.txt", "sub" or "y" appeared under a shortened name.
  EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 1);
}

TEST_F(RouterTest, DeleteCountsStopsAtTheFirstFailureAndSkipsMissing) {
  write("a.txt", "a");
  write("folder/inner/b.txt", "b");
  write("c.txt", "c");
  fs::create_directory_symlink(root() / "folder", root() / "folder_link");

  // A link to a folder is removed itself, never what it points to.
  auto removed = run_awaitable(
      router.delete_entries({local(root() / "folder_link"), local(root() / "nothing-here")}));
  ASSERT_TRUE(removed) << removed.error();
  // Two locations were given but one counts: the link was removed, the missing name was skipped
  // without an error.
  EXPECT_EQ(*removed, 1u);
  EXPECT_TRUE(fs::exists(root() / "folder/inner/b.txt"));

  // The scheme is checked when a location's turn comes, not for the whole request beforehand:
  // a.txt is already gone when "sftp" is refused, it is not restored, and c.txt is never reached.
  auto stopped = run_awaitable(
      router.delete_entries({local(root() / "a.txt"), "sftp://host/x", local(root() / "c.txt")}));
  EXPECT_EQ(error_of(std::move(stopped)), "delete currently supports local:// paths");
  EXPECT_FALSE(fs::exists(root() / "a.txt"));
  EXPECT_TRUE(fs::exists(root() / "c.txt"));

  auto both =
      run_awaitable(router.delete_entries({local(root() / "folder"), (root() / "c.txt").string()}));
  ASSERT_TRUE(both);
  // A folder counts as one however much it holds, so the folder and c.txt make 2. The second
  // location is a bare path, which deletion accepts too.
  EXPECT_EQ(*both, 2u);
  EXPECT_TRUE(fs::is_empty(root()));
  EXPECT_EQ(*run_awaitable(router.delete_entries({local(root() / "gone")})), 0u);
}

// A link whose target is missing is an entry of its own: deleting it removes it and counts it,
// in every spelling of its name, where it used to be skipped as if nothing stood there.
TEST_F(RouterTest, DeleteRemovesALinkWhoseTargetIsMissing) {
  struct Case {
    const char* name;
    std::string link;   // where the link stands, below the root
    std::string given;  // the location as the request names it
  };
  const std::vector<Case> cases = {
      {"plain", "dangling", "dangling"},
      {"trailing slash", "slashed", "slashed/"},
      {"in a folder", "sub/dangling", "sub/dangling"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built from `link`, not `given`, so the check below looks at the link's own name even when
    // the request carries a trailing slash.
    const fs::path link = root() / c.link;
    fs::create_directories(link.parent_path());
    fs::create_symlink(root() / "missing-target", link);
    auto removed = run_awaitable(router.delete_entries({local(root() / c.given)}));
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, 1u);
    // symlink_status looks at the link itself. A plain fs::exists(link) would follow it to the
    // missing target and report false even if the link were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  }
}

// A location that cannot be looked at is a failed delete, not a location where nothing exists:
// here a folder on the way is a link that leads to itself, so the system cannot resolve it.
TEST_F(RouterTest, DeleteOfALocationThatCannotBeResolvedFails) {
  write("after.txt", "kept");
  fs::create_symlink(root() / "loop", root() / "loop");
  const fs::path unreachable = root() / "loop" / "inner.txt";
  // The unreachable location comes first, so after.txt surviving shows that the failure ended the
  // request instead of being skipped.
  auto result =
      run_awaitable(router.delete_entries({local(unreachable), local(root() / "after.txt")}));
  EXPECT_EQ(error_of(std::move(result)), "Failed to delete file " + unreachable.string());
  EXPECT_TRUE(fs::is_symlink(root() / "loop"));
  EXPECT_TRUE(fs::exists(root() / "after.txt"));
}

// Deleting a folder removes the links inside it, never what they lead to.
TEST_F(RouterTest, DeleteOfAFolderLeavesWhatItsLinksLeadTo) {
  fs::path kept_file = write("elsewhere/kept.txt", "kept");
  write("elsewhere/folder/deep.txt", "deep");
  write("doomed/own/file.txt", "own");
  // Links to a folder, to a file and to nothing, placed at two depths, so the recursive removal
  // meets each kind on its way down.
  fs::create_directory_symlink(root() / "elsewhere" / "folder", root() / "doomed/own/to-folder");
  fs::create_symlink(kept_file, root() / "doomed/to-file");
  fs::create_symlink(root() / "missing", root() / "doomed/dangling");
  auto removed = run_awaitable(router.delete_entries({local(root() / "doomed")}));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 1u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "doomed")));
  EXPECT_TRUE(fs::is_regular_file(kept_file));
  EXPECT_TRUE(fs::is_regular_file(root() / "elsewhere/folder/deep.txt"));
}

// The entry that resists removal lies two levels below the requested folder, yet the error must
// name the requested one, "locked".
TEST_F(RouterTest, DeleteOfAFolderThatCannotBeRemovedNamesIt) {
  write("first.txt", "1");
  fs::path stuck = write("locked/inner/x", "x");
  write("third.txt", "3");
  // An immutable file for the superuser (whom permissions do not stop), a folder without
  // write permission for everyone else.
  bool immutable = false;
  // The superuser ignores permission bits, so the immutable flag is used instead. Setting it can
  // fail, for instance on a file system without such flags, and then the test is skipped.
  if (::geteuid() == 0) {
    auto flagged = base::run_process({.program = "chattr", .args = {"+i", stuck.string()}});
    if (!flagged || !flagged->success()) GTEST_SKIP() << "cannot make a file immutable here";
    immutable = true;
  } else {
    // Read and execute still let the folder be listed and entered; removing "x" needs write
    // permission on the folder that holds it, so the deletion fails right there.
    fs::permissions(root() / "locked" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto result = run_awaitable(router.delete_entries(
      {local(root() / "first.txt"), local(root() / "locked"), local(root() / "third.txt")}));
  // Undone before the results are checked, so that the temporary folder can be removed afterwards
  // whatever the checks say.
  if (immutable) {
    (void)base::run_process({.program = "chattr", .args = {"-i", stuck.string()}});
  } else {
    fs::permissions(root() / "locked" / "inner", fs::perms::owner_all);
  }
  EXPECT_EQ(error_of(std::move(result)), "Failed to delete dir " + (root() / "locked").string());
  EXPECT_FALSE(fs::exists(root() / "first.txt"));
  EXPECT_TRUE(fs::exists(root() / "third.txt"));
}

}  // namespace
}  // namespace varmello::vfs
