/*
 * Runs the local provider's static functions on real files, folders, links and pipes, and compares
 * rows, payloads, error messages and file modes with exact expected values. The cases build their
 * files under root() with the helpers inherited from SandboxedTest; a few also look at "/" and at
 * a file under /proc. Results are asserted to hold a value before their fields are read, since the
 * checks that follow dereference them. Two save tests change the umask, which belongs to the whole
 * process, so they put the old one back after the save has finished.
 */
#include "vfs/provider_local.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "base/syscall.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using test_support::SandboxedTest;

class LocalListTest : public SandboxedTest {
 protected:
  // Keeps the order of the rows, so one comparison checks both which entries are listed and how
  // they are sorted.
  std::vector<std::string> listed_names(const core::ListDirResponse& listing) {
    std::vector<std::string> out;
    for (const auto& entry : listing.entries) out.push_back(entry.name);
    return out;
  }
};

TEST_F(LocalListTest, OrderHiddenFlagAndRowFields) {
  write("b", "bb");
  write("A", "a");
  make_dir("z");
  make_dir("C");
  write(".config", "");
  write("Photos.ZIP", "zip");
  ::chmod((root() / "A").c_str(), 0444);
  // A fixed time with a millisecond part that is not zero shows that the row does not round to
  // whole seconds.
  set_mtime_ms(root() / "b", 1'700'000'000'123);

  auto listing = LocalFsProvider::list_dir(root(), HiddenEntries::hide);
  ASSERT_TRUE(listing) << listing.error();
  // Folders come before files and letter case does not count within either group: a plain byte
  // order would put "Photos.ZIP" before "b". The indexes used below rely on this order.
  EXPECT_EQ(listed_names(*listing), (std::vector<std::string>{"C", "z", "A", "b", "Photos.ZIP"}));
  EXPECT_EQ(listing->uri, "local://" + root().string());
  EXPECT_EQ(listing->parent_uri, "local://" + root().parent_path().string());
  EXPECT_EQ(listing->focus_name, std::nullopt);

  const core::FileEntry& folder = listing->entries[0];
  EXPECT_TRUE(folder.is_dir);
  EXPECT_EQ(folder.size, 0u);
  EXPECT_EQ(folder.extension, "");
  // Mode 0444 has none of the write bits 0222, which is what make_entry tests; the answer does not
  // depend on who runs the test.
  const core::FileEntry& readonly = listing->entries[2];
  EXPECT_TRUE(readonly.readonly);
  const core::FileEntry& b = listing->entries[3];
  EXPECT_EQ(b.size, 2u);
  EXPECT_EQ(b.modified_ms, 1'700'000'000'123u);
  EXPECT_FALSE(b.readonly);
  EXPECT_EQ(b.path, (root() / "b").string());
  EXPECT_EQ(b.uri, "local://" + (root() / "b").string());
  const core::FileEntry& archive = listing->entries[4];
  EXPECT_TRUE(archive.is_archive);
  EXPECT_EQ(archive.extension, "zip");
  // No catalog data: no hash, default badges.
  EXPECT_EQ(base::json::to_json(archive.badges),
            R"({"redundancy":"unknown","copy_count":0,"has_cloud":false,"has_ai_md":false,)"
            R"("has_par2":false,"is_offline":false,"share_mode":null})");
  EXPECT_EQ(archive.blake3, std::nullopt);

  auto with_hidden = LocalFsProvider::list_dir(root(), HiddenEntries::show);
  ASSERT_TRUE(with_hidden);
  // The five rows from above plus ".config".
  EXPECT_EQ(with_hidden->entries.size(), 6u);
}

// The path given is a file, so list_dir opens its parent and passes the file's name on as the
// focus.
TEST_F(LocalListTest, FileLocationListsItsFolderWithFocus) {
  auto file = write("dir/report.txt", "x");
  auto listing = LocalFsProvider::list_dir(file, HiddenEntries::hide);
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->uri, "local://" + (root() / "dir").string());
  EXPECT_EQ(listing->focus_name, "report.txt");
  EXPECT_EQ(listed_names(*listing), (std::vector<std::string>{"report.txt"}));
}

TEST_F(LocalListTest, LinksListedAsTargetOrAsThemselvesWhenDangling) {
  make_dir("real");
  fs::create_directory_symlink(root() / "real", root() / "to_dir");
  // The link holds an absolute path to something that was never created, so following it fails and
  // the row keeps the link's own metadata.
  fs::create_symlink(root() / "gone", root() / "dangling");
  auto listing = LocalFsProvider::list_dir(root(), HiddenEntries::hide);
  ASSERT_TRUE(listing);
  // "to_dir" sorts among the folders because its row is built from the target's metadata.
  // "dangling" is not a folder by its own metadata and so comes last.
  ASSERT_EQ(listed_names(*listing), (std::vector<std::string>{"real", "to_dir", "dangling"}));
  EXPECT_TRUE(listing->entries[1].is_dir);
  const core::FileEntry& dangling = listing->entries[2];
  EXPECT_FALSE(dangling.is_dir);
  EXPECT_EQ(dangling.size, (root() / "gone").string().size());  // the link's own size
}

TEST_F(LocalListTest, RootHasNoParentAndRefusals) {
  auto root_listing = LocalFsProvider::list_dir("/", HiddenEntries::hide);
  ASSERT_TRUE(root_listing);
  EXPECT_EQ(root_listing->parent_uri, std::nullopt);
  EXPECT_EQ(root_listing->uri, "local:///");

  auto missing = LocalFsProvider::list_dir(root() / "nope", HiddenEntries::hide);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Directory does not exist: " + (root() / "nope").string());
  // list_dir builds this error without attaching the failed stat, unlike preview, whose error for
  // a missing path carries a cause.
  EXPECT_EQ(missing.error().cause(), nullptr);
}

class LocalPreviewTest : public SandboxedTest {};

TEST_F(LocalPreviewTest, LimitTruncationAndTextTest) {
  struct Case {
    std::string name;
    std::string content;
    bool truncated;
    bool is_text;
    std::string hint;
  };
  // One byte short of the 262,144-byte limit, so that a two-byte character added to it straddles
  // the cut.
  std::string long_text(262'143, 'a');
  // The preview asks for one byte more than the limit and calls the file truncated when that byte
  // arrives: 262,144 bytes give false, 262,145 give true. The "zero.txt" content needs its
  // explicit length 3, or the string would end before the NUL byte that makes it count as not
  // text.
  const std::vector<Case> cases = {
      {"exact.txt", std::string(262'144, 'a'), false, true, "text/plain"},
      {"over.txt", std::string(262'145, 'a'), true, true, "text/plain"},
      // The 262,144th byte is the first byte of a two-byte character: the cut is not text.
      {"cut.txt", long_text + "\xc3\xa9", true, false, "application/octet-stream"},
      {"empty.bin", "", false, true, "text/plain"},
      {"zero.txt", std::string("ab\0", 3), false, false, "application/octet-stream"},
      {"notes.svg", "<svg/>", false, true, "image/svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = write(c.name, c.content);
    auto preview = LocalFsProvider::preview(path);
    ASSERT_TRUE(preview) << preview.error();
    // The size is that of the whole file from its metadata, even when the preview text is cut.
    EXPECT_EQ(preview->size, c.content.size());
    EXPECT_EQ(preview->truncated, c.truncated);
    EXPECT_EQ(preview->is_text, c.is_text);
    EXPECT_EQ(preview->mime_hint, c.hint);
    if (c.is_text) {
      EXPECT_EQ(preview->text_preview->size(), std::min<std::size_t>(c.content.size(), 262'144));
    }
  }
}

TEST_F(LocalPreviewTest, FolderFormAndMissingPath) {
  auto preview = LocalFsProvider::preview(make_dir("folder"));
  ASSERT_TRUE(preview);
  // The folder form sets just the uri, name and MIME hint; the other values are the payload's
  // defaults.
  EXPECT_EQ(base::json::to_json(*preview),
            R"({"uri":"local://)" + (root() / "folder").string() +
                R"(","name":"folder","size":0,"mime_hint":"inode/directory","is_text":false,)"
                R"("text_preview":null,"truncated":false})");
  auto missing = LocalFsProvider::preview(root() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Cannot stat " + (root() / "missing").string());
  EXPECT_NE(missing.error().cause(), nullptr);
}

// Opening a pipe for reading normally waits for a writer, and none ever comes here. The calls
// therefore run on other threads, where a wait shows up as a timeout. In read_raw the size check
// does not stop the pipe, so the refusal comes from open_regular_file.
TEST_F(LocalPreviewTest, PipesAreRefusedWithoutWaiting) {
  auto fifo = make_fifo("pipe.txt");
  auto preview = std::async(std::launch::async, [&] { return LocalFsProvider::preview(fifo); });
  auto raw = std::async(std::launch::async, [&] { return LocalFsProvider::read_raw(fifo, 100); });
  ASSERT_EQ(preview.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(raw.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(preview.get().error().message(), "Not a regular file: " + fifo.string());
  EXPECT_EQ(raw.get().error().message(), "Not a regular file: " + fifo.string());
}

class LocalReadRawTest : public SandboxedTest {};

TEST_F(LocalReadRawTest, LimitsAndMimeType) {
  auto photo = write("Photo.JPG", "jpegbytes");
  // The limit is inclusive: "jpegbytes" is 9 bytes, read_raw asks for 10, gets 9 and accepts them.
  auto exact = LocalFsProvider::read_raw(photo, 9);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->bytes, "jpegbytes");
  EXPECT_EQ(exact->mime_type, "image/jpeg");

  // A sparse 21 MiB file: the refusal comes from the metadata alone.
  auto big = root() / "big.bin";
  base::UniqueFd fd = *base::sys::open(big, O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::ftruncate(fd.get(), 21 * 1'048'576), 0);
  // The message divides the limit by 1,048,576 and drops the remainder, so 1,500,000 bytes is
  // reported as 1 MB.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {20 * 1'048'576, "File '" + big.string() + "' exceeds the 20 MB raw view limit"},
      {1'500'000, "File '" + big.string() + "' exceeds the 1 MB raw view limit"},
  };
  for (const auto& [limit, message] : cases) {
    SCOPED_TRACE(limit);
    auto refused = LocalFsProvider::read_raw(big, limit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), message);
  }
  auto folder = LocalFsProvider::read_raw(make_dir("d"), 10);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(),
            "Cannot read directory as raw file: " + (root() / "d").string());
}

// A file that states a length smaller than its content (the system's generated files state 0,
// a file may grow after it was measured) is refused, not handed out cut at the limit.
TEST_F(LocalReadRawTest, ContentBeyondTheStatedLengthIsRefusedNotCut) {
  const fs::path generated = "/proc/self/mountinfo";
  auto whole = LocalFsProvider::read_raw(generated, 1'048'576);
  ASSERT_TRUE(whole) << whole.error();
  // The next call proves something only if the content is longer than its limit of 8.
  ASSERT_GT(whole->bytes.size(), 8u);
  // The stated length 0 passes the first size check. The read then asks for 9 bytes, and getting
  // all 9 shows that the content goes past the limit. The message says 0 MB because 8 / 1,048,576
  // rounds down to 0.
  auto cut = LocalFsProvider::read_raw(generated, 8);
  ASSERT_FALSE(cut) << cut->bytes;
  EXPECT_EQ(cut.error().message(),
            "File '" + generated.string() + "' exceeds the 0 MB raw view limit");
}

class LocalWriteTextTest : public SandboxedTest {
 protected:
  // Names of save files still in the folder; an empty result means that saves renamed or removed
  // theirs.
  std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with(kEditTempPrefix)) out.push_back(name);
    }
    return out;
  }
};

TEST_F(LocalWriteTextTest, CreatesFoldersKeepsModeAndLeavesNoTemporaryFile) {
  auto nested = root() / "new" / "deeper" / "file.txt";
  auto written = LocalFsProvider::write_text(nested, "héllo");
  ASSERT_TRUE(written) << written.error();
  // The count is in bytes, not characters: "é" takes two in UTF-8.
  EXPECT_EQ(*written, 6u);
  EXPECT_EQ(*base::read_file(nested), "héllo");
  EXPECT_TRUE(temporary_files(nested.parent_path()).empty());

  auto script = write("run.sh", "old");
  ::chmod(script.c_str(), 0751);
  ASSERT_TRUE(LocalFsProvider::write_text(script, "new"));
  EXPECT_EQ(*base::read_file(script), "new");
  // The temporary file starts as 0600, so 0751 can only come from the fchmod that copies the
  // target's bits before the rename.
  EXPECT_EQ(fs::status(script).permissions(), static_cast<fs::perms>(0751));

  // The first call creates the file and the second replaces it; an empty text is a valid save that
  // returns 0, not an error.
  ASSERT_TRUE(LocalFsProvider::write_text(root() / "empty.txt", ""));
  EXPECT_EQ(*LocalFsProvider::write_text(root() / "empty.txt", ""), 0u);
}

// New text never runs with the owner's or the group's rights: like a write into the file, a
// save drops set-user-id and set-group-id and keeps the permission and sticky bits, whatever
// the umask.
TEST_F(LocalWriteTextTest, SavingOverASetIdFileDropsSetUserAndSetGroupId) {
  struct Case {
    mode_t before;
    mode_t after;
  };
  // With umask 022, a mode that went through the umask would lose write bits, so 0777 would end as
  // 0755. The same result under both masks shows that fchmod sets the bits directly.
  for (mode_t mask : {mode_t{022}, mode_t{0}}) {
    // The expected mode is the old one & 01777: 06777 becomes 0777, while 01644 keeps its sticky
    // bit.
    for (const Case& c : {Case{04755, 0755}, Case{02750, 0750}, Case{06777, 0777},
                          Case{01644, 01644}, Case{0600, 0600}}) {
      // Restored before the first assertion on the save, so a failed save does not leave the
      // changed mask to later tests.
      const mode_t previous = ::umask(mask);
      auto file = write("tool.sh", "old");
      ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
      auto saved = LocalFsProvider::write_text(file, "new");
      ::umask(previous);
      ASSERT_TRUE(saved) << saved.error();
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.after)
          << std::oct << "umask " << mask << ", mode before " << c.before;
      EXPECT_EQ(*base::read_file(file), "new");
    }
  }
}

// The text of a private file is never written into a file that others could open: the
// temporary file is watched from its creation to its rename.
TEST_F(LocalWriteTextTest, SavingAPrivateFileNeverExposesItsText) {
  // Under 022 a file created with 0666 would show up as 0644, so a temporary file opened too
  // widely is noticed here.
  const mode_t mask = ::umask(022);
  auto secret = write("secret.txt", "old");
  ::chmod(secret.c_str(), 0600);
  base::UniqueFd watch(::inotify_init1(IN_CLOEXEC));
  ASSERT_TRUE(watch.valid());
  // The watch must stand before the save starts, or the creation event could be missed. The target
  // already exists, so it causes no event of its own.
  ASSERT_GE(::inotify_add_watch(watch.get(), root().c_str(), IN_CREATE), 0);
  // 64 MiB keeps the write and fsync busy long enough for the stat below to find the temporary
  // file under its first name.
  const std::string text(64 * 1'048'576, 's');
  auto saved = std::async(std::launch::async,
                          [&] { return LocalFsProvider::write_text(secret, text).has_value(); });
  // Events are read in place through a cast pointer, so the buffer needs the alignment of the
  // event structure.
  alignas(struct inotify_event) char buffer[4096];
  std::optional<mode_t> seen;
  for (int tries = 0; tries < 4 && !seen; ++tries) {
    ssize_t got = ::read(watch.get(), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<struct inotify_event*>(at);
      // Records vary in length: `len` counts the name after the header, including its padding. The
      // buffer is untouched until the next read, so `event` stays valid after the step.
      at += sizeof(struct inotify_event) + event->len;
      struct stat info {};
      // The stat fails once the file has been renamed away, and then no mode is recorded.
      if (event->len > 0 && std::string_view(event->name).starts_with(kEditTempPrefix) &&
          ::stat((root() / event->name).c_str(), &info) == 0) {
        seen = info.st_mode & 0777;
      }
    }
  }
  // Waits for the save to end, so the umask is not restored under a running save and the checks
  // below see the final file.
  EXPECT_TRUE(saved.get());
  ::umask(mask);
  if (seen) {
    EXPECT_EQ(*seen, 0600u);
  }
  EXPECT_EQ(fs::status(secret).permissions(), static_cast<fs::perms>(0600));
  EXPECT_EQ(base::read_file(secret)->size(), text.size());
}

// A rename replaces the name it is given and does not follow a link there, so the new text lands
// in a regular file at "link.txt".
TEST_F(LocalWriteTextTest, LinkIsReplacedAndItsTargetKept) {
  auto target = write("target.txt", "keep");
  fs::create_symlink(target, root() / "link.txt");
  ASSERT_TRUE(LocalFsProvider::write_text(root() / "link.txt", "new"));
  EXPECT_FALSE(fs::is_symlink(root() / "link.txt"));
  EXPECT_EQ(*base::read_file(root() / "link.txt"), "new");
  EXPECT_EQ(*base::read_file(target), "keep");
}

TEST_F(LocalWriteTextTest, RefusesFolders) {
  auto folder = make_dir("folder");
  auto refused = LocalFsProvider::write_text(folder, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Cannot overwrite a directory: " + folder.string());
  // "/" is refused as a folder before write_text looks for a parent.
  EXPECT_EQ(LocalFsProvider::write_text("/", "x").error().message(),
            "Cannot overwrite a directory: /");
}

TEST_F(LocalWriteTextTest, ConcurrentSavesOfOneFileNeverShareATemporaryFile) {
  auto path = write("shared.txt", "start");
  // Many saves within the same milliseconds: each must write its own temporary file, so every
  // save succeeds and the file ends holding one complete text.
  const std::string first(100'000, 'a');
  // Same length but another letter, so a file mixed from both saves would equal neither text.
  const std::string second(100'000, 'b');
  // Stops at the first failed save. Both threads share `path` and only read it.
  auto saver = [&](const std::string& text) {
    for (int i = 0; i < 40; ++i) {
      auto saved = LocalFsProvider::write_text(path, text);
      if (!saved) return false;
    }
    return true;
  };
  auto a = std::async(std::launch::async, saver, std::cref(first));
  auto b = std::async(std::launch::async, saver, std::cref(second));
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  std::string final_text = *base::read_file(path);
  // Whichever rename came last wins, so either text is right as long as it is complete.
  EXPECT_TRUE(final_text == first || final_text == second);
  EXPECT_TRUE(temporary_files(root()).empty());
}

}  // namespace
}  // namespace varmello::vfs
