// The sandbox's path rules and its confined file access, with real folders and symbolic links.

#include "mcp/sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "vfs/provider_local.h"

namespace varmello::mcp {
namespace {

namespace fs = std::filesystem;

class McpSandboxTest : public base::testing::SandboxedTest {
 protected:
  void SetUp() override {
    root_ = fs::canonical(root()) / "allowed";
    outside_ = fs::canonical(root()) / "outside";
    fs::create_directories(root_ / "docs");
    fs::create_directories(outside_);
    std::ofstream(root_ / "docs" / "a.txt") << "inside";
    std::ofstream(outside_ / "secret.txt") << "outside";
  }
  SandboxGrant grant(fs::path relative) { return {root_, std::move(relative)}; }
  fs::path root_;
  fs::path outside_;
};

TEST(McpSensitivePaths, KeysVaultAndOwnStateFilesAreBlocked) {
  const std::pair<const char*, bool> cases[] = {
      {"/home/u/.SSH/id_rsa", true},
      {"/home/u/data/Catalog.DB-wal", true},
      {"/home/u/x/backup.QVVAULT", true},
      {"/home/u/x/catalog.db.bak", true},
      {"/home/u/.gnupg", true},
      {"/home/u/Varmello/.env", true},
      {"/home/u/.config/q/remote_p2p.key", true},
      {"/home/u/.config/q/cloud_sync_key.bin", true},
      {"/home/u/.config/q/connect_seal.key", true},
      {"/home/u/.config/q/vault-meta.json", true},
      {"/home/u/.config/q/quendrial-auth.json", true},
      {"/home/u/.config/q/tessorin-store.json", true},
      {"/home/u/.config/q/agent-governance.json", true},
      {"/home/u/.config/q/catalog.db", true},
      {"/home/u/.local/share/keyrings/login.keyring", true},
      {"/home/u/.local/share/Keyrings", true},
      {"/home/u/.password-store/mail.gpg", true},
      {"/home/u/.netrc", true},
      {"/home/u/.git-credentials", true},
      {"/home/u/.PGPASS", true},
      {"/home/u/.local/share/notes/keyrings.md", false},
      {"/home/u/notes/netrc-howto.md", false},
      {"/home/u/notes/todo.md", false},
      {"/home/u/notes/.envrc", false},
      {"/home/u/data/database/x.txt", false},
  };
  for (const auto& [path, blocked] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(is_sensitive_blocked_path(path), blocked);
  }
}

TEST(McpSandboxPaths, ResolvingLocations) {
  EXPECT_EQ(*resolve_local_target_path("local:///tmp/a"), fs::path("/tmp/a"));
  EXPECT_EQ(*resolve_local_target_path("/tmp/a"), fs::path("/tmp/a"));
  EXPECT_EQ(*resolve_local_target_path("archive:///tmp/a.zip!/in/b.txt"), fs::path("/tmp/a.zip"));
  auto other = resolve_local_target_path("catalog:///x");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(),
            "MCP file sandbox only permits local:// paths (got 'catalog:///x')");
}

TEST(McpSandboxPaths, InsideComparesWholeComponents) {
  EXPECT_TRUE(path_is_inside("/a/data/x.txt", "/a/data"));
  EXPECT_TRUE(path_is_inside("/a/data", "/a/data"));
  EXPECT_FALSE(path_is_inside("/a/database/x.txt", "/a/data"));
  EXPECT_FALSE(path_is_inside("/a", "/a/data"));
}

TEST_F(McpSandboxTest, CanonicalTargets) {
  auto missing_read =
      canonicalize_target_for_access(root_ / "docs" / "new.txt", MissingTarget::refuse);
  ASSERT_FALSE(missing_read);
  EXPECT_EQ(missing_read.error().message(),
            "Target path '" + (root_ / "docs" / "new.txt").string() + "' does not exist");
  EXPECT_EQ(*canonicalize_target_for_access(root_ / "docs" / "new.txt", MissingTarget::allow),
            root_ / "docs" / "new.txt");
  auto dotdot = canonicalize_target_for_access(root_ / "docs" / ".." / "docs" / "new.txt",
                                               MissingTarget::allow);
  ASSERT_FALSE(dotdot);
  EXPECT_EQ(dotdot.error().message(),
            "Parent-dir ('..') traversal is not allowed in MCP write path");
  EXPECT_EQ(*canonicalize_target_for_access(root_ / "docs" / ".." / "docs" / "a.txt",
                                            MissingTarget::refuse),
            root_ / "docs" / "a.txt");
  fs::create_symlink(outside_ / "secret.txt", root_ / "docs" / "link.txt");
  EXPECT_EQ(*canonicalize_target_for_access(root_ / "docs" / "link.txt", MissingTarget::refuse),
            outside_ / "secret.txt");
}

// A file put below the root after the check as a hard link to one of the service's files is
// refused by the access itself: read, opened for an archive reader, or written over; the user's
// own file with a second name inside the root stays readable.
TEST_F(McpSandboxTest, RefusesAServiceFileUnderAnotherNameWhenItIsOpened) {
  const fs::path service = outside_ / "config";
  fs::create_directories(service);
  std::ofstream(service / "settings.json") << R"({"pin": "246810"})";
  fs::create_hard_link(service / "settings.json", root_ / "docs" / "swapped.txt");
  fs::create_hard_link(root_ / "docs" / "a.txt", root_ / "docs" / "a-again.txt");
  const base::WalledFolders wall({service});
  auto walled = [&](fs::path relative) { return SandboxGrant{root_, std::move(relative), wall}; };
  auto read = read_file_beneath(walled("docs/swapped.txt"), 1024);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message().find("service's own"), std::string::npos)
      << read.error().message();
  EXPECT_FALSE(open_file_beneath(walled("docs/swapped.txt")));
  auto written = write_file_beneath(walled("docs/swapped.txt"), "evil");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("service's own"), std::string::npos);
  EXPECT_EQ(*base::read_file(service / "settings.json"), R"({"pin": "246810"})");
  EXPECT_EQ(*base::read_file(root_ / "docs" / "swapped.txt"), R"({"pin": "246810"})");
  EXPECT_EQ(*read_file_beneath(walled("docs/a-again.txt"), 1024), "inside");
}

TEST_F(McpSandboxTest, ReadsAndWritesBeneathTheRoot) {
  EXPECT_EQ(*read_file_beneath(grant("docs/a.txt"), 1024), "inside");
  for (const SandboxGrant& granted :
       {grant("docs/a.txt"), SandboxGrant{root_ / "docs/a.txt", ""}}) {
    auto opened = open_file_beneath(granted);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(*base::sys::read_to_end(opened->get(), 64), "inside");
  }
  auto folder = open_file_beneath(grant("docs"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(),
            "Cannot read directory as raw file: " + (root_ / "docs").string());
  ASSERT_TRUE(write_file_beneath(grant("docs/b.txt"), "new text"));
  EXPECT_EQ(*base::read_file(root_ / "docs" / "b.txt"), "new text");
  ASSERT_TRUE(write_file_beneath(grant("docs/a.txt"), "replaced"));
  EXPECT_EQ(*base::read_file(root_ / "docs" / "a.txt"), "replaced");
  auto big = read_file_beneath(grant("docs/a.txt"), 3);
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().message().find("exceeds the"), std::string::npos);
}

// Only regular files are read: a folder is refused with the raw view's text, and a named pipe
// is refused at once instead of holding the read open until someone writes to it.
TEST_F(McpSandboxTest, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo((root_ / "docs" / "pipe").c_str(), 0600), 0);
  auto pipe = read_file_beneath(grant("docs/pipe"), 1024);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message(),
            "'" + (root_ / "docs" / "pipe").string() + "' is not a regular file");
  // A socket cannot be opened at all: it is judged, like a device, before any open is tried.
  const fs::path socket_path = root_ / "docs" / "sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto socket = read_file_beneath(grant("docs/sock"), 1024);
  ::close(listener);
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().message(), "'" + socket_path.string() + "' is not a regular file");
  auto folder = read_file_beneath(grant("docs"), 1024);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(),
            "Cannot read directory as raw file: " + (root_ / "docs").string());
}

// A write never replaces a special file with a plain one: a pipe or a socket in the folder is
// refused and stays in place, as the read refuses to open it.
TEST_F(McpSandboxTest, OnlyRegularFilesAreOverwritten) {
  const fs::path pipe_path = root_ / "docs" / "pipe";
  ASSERT_EQ(::mkfifo(pipe_path.c_str(), 0600), 0);
  const fs::path socket_path = root_ / "docs" / "sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* relative;
    fs::path path;
    fs::file_type kept;
  };
  for (const Case& c : {Case{"docs/pipe", pipe_path, fs::file_type::fifo},
                        Case{"docs/sock", socket_path, fs::file_type::socket}}) {
    auto written = write_file_beneath(grant(c.relative), "replaced");
    ASSERT_FALSE(written) << c.relative;
    EXPECT_EQ(written.error().message(), "'" + c.path.string() + "' is not a regular file");
    EXPECT_EQ(fs::symlink_status(c.path).type(), c.kept) << c.relative;
  }
  ::close(listener);
  for (const auto& entry : fs::directory_iterator(root_ / "docs")) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

// A root that is a file grants that file and nothing else: it is read as itself, a path below
// it is refused, and a link or a pipe in its place is refused rather than followed or opened.
TEST_F(McpSandboxTest, ARootThatIsAFileIsReadAsItself) {
  const fs::path file = root_ / "docs" / "a.txt";
  for (const char* relative : {".", ""}) {
    SCOPED_TRACE(relative);
    auto read = read_file_beneath({file, relative}, 1024);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, "inside");
  }
  auto big = read_file_beneath({file, "."}, 3);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "File '" + file.string() + "' exceeds the 0 MB raw view limit");
  EXPECT_FALSE(read_file_beneath({file, "x"}, 1024));
  EXPECT_FALSE(read_file_beneath({file, ".."}, 1024));

  const fs::path link = root_ / "link";
  fs::create_symlink(outside_ / "secret.txt", link);
  auto linked = read_file_beneath({link, "."}, 1024);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(),
            "MCP access denied: '" + link.string() + "' passes through a symbolic link");

  const fs::path pipe = root_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto piped = read_file_beneath({pipe, "."}, 1024);
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message(), "'" + pipe.string() + "' is not a regular file");

  // A folder root keeps its own answer for the folder itself.
  auto folder = read_file_beneath({root_ / "docs", "."}, 1024);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(),
            "Cannot read directory as raw file: " + (root_ / "docs" / ".").string());
}

// Replacing a file's content keeps its permissions (the new content goes to a temporary
// sibling that is renamed over it): a private file must not become readable by others.
TEST_F(McpSandboxTest, ARewrittenFileKeepsItsPermissions) {
  for (auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::permissions(root_ / "docs" / "a.txt", mode, fs::perm_options::replace);
    ASSERT_TRUE(write_file_beneath(grant("docs/a.txt"), "rewritten"));
    EXPECT_EQ(*base::read_file(root_ / "docs" / "a.txt"), "rewritten");
    EXPECT_EQ(fs::status(root_ / "docs" / "a.txt").permissions(), mode);
  }
  // New content never keeps a set-user-id or set-group-id bit, as a plain write would clear
  // it: an agent's text must not become a program that runs with the owner's rights.
  const auto executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  fs::permissions(root_ / "docs" / "a.txt", executable | fs::perms::set_uid | fs::perms::set_gid,
                  fs::perm_options::replace);
  ASSERT_TRUE(write_file_beneath(grant("docs/a.txt"), "#!/bin/sh"));
  EXPECT_EQ(fs::status(root_ / "docs" / "a.txt").permissions(), executable);
}

// A link swapped in after the check (at the file or at a folder on the way) is refused, never
// followed: the file outside stays as it was.
TEST_F(McpSandboxTest, LinksSwappedInAfterTheCheckAreNotFollowed) {
  fs::remove(root_ / "docs" / "a.txt");
  fs::create_symlink(outside_ / "secret.txt", root_ / "docs" / "a.txt");
  EXPECT_FALSE(write_file_beneath(grant("docs/a.txt"), "evil"));
  EXPECT_FALSE(read_file_beneath(grant("docs/a.txt"), 1024));

  fs::rename(root_ / "docs", root_ / "docs-real");
  fs::create_directory_symlink(outside_, root_ / "docs");
  EXPECT_FALSE(write_file_beneath(grant("docs/secret.txt"), "evil"));
  EXPECT_FALSE(write_file_beneath(grant("docs/fresh.txt"), "evil"));
  EXPECT_FALSE(read_file_beneath(grant("docs/secret.txt"), 1024));
  // An archive's file is opened for its own reader the same way.
  auto archive = open_file_beneath(grant("docs/secret.txt"));
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().message(), "MCP access denied: '" +
                                           (root_ / "docs" / "secret.txt").string() +
                                           "' passes through a symbolic link");
  EXPECT_EQ(*base::read_file(outside_ / "secret.txt"), "outside");
  EXPECT_FALSE(fs::exists(outside_ / "fresh.txt"));
  EXPECT_FALSE(write_file_beneath(grant("../outside/secret.txt"), "evil"));
  EXPECT_EQ(*base::read_file(outside_ / "secret.txt"), "outside");
}

// The names of a listing's rows, in order.
std::vector<std::string> row_names(const core::ListDirResponse& listing) {
  std::vector<std::string> names;
  for (const auto& entry : listing.entries) names.push_back(entry.name);
  return names;
}

// A listing beneath the root answers exactly what the local provider answers for the same path:
// the folder, its parent, every row's name, kind, size, time, flags and address, the order,
// hidden entries, and a file's folder with the file as focus. A link within the root is shown
// as what it leads to, as the provider shows it.
TEST_F(McpSandboxTest, ListingsBeneathTheRootMatchTheLocalProvider) {
  fs::create_directories(root_ / "docs" / "Sub");
  std::ofstream(root_ / "docs" / "B.zip") << "zip";
  std::ofstream(root_ / "docs" / ".hidden") << "h";
  fs::create_symlink(root_ / "docs" / "Sub", root_ / "docs" / "to-sub");
  fs::create_symlink("a.txt", root_ / "docs" / "to-a");
  fs::create_symlink(root_ / "docs" / "gone", root_ / "docs" / "dangling");
  fs::permissions(root_ / "docs" / "B.zip", fs::perms::owner_read, fs::perm_options::replace);
  struct Case {
    std::string relative;
    fs::path path;
  };
  const Case cases[] = {
      {"docs", root_ / "docs"},
      {"docs/a.txt", root_ / "docs" / "a.txt"},
      {"docs/Sub", root_ / "docs" / "Sub"},
      {"", root_},
      {".", root_},
  };
  for (auto hidden : {vfs::HiddenEntries::hide, vfs::HiddenEntries::show}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.relative + (hidden == vfs::HiddenEntries::show ? " shown" : " hidden"));
      auto beneath = list_folder_beneath(grant(c.relative), hidden);
      ASSERT_TRUE(beneath) << beneath.error().to_string();
      auto provider = vfs::LocalFsProvider::list_dir(c.path, hidden);
      ASSERT_TRUE(provider) << provider.error().to_string();
      EXPECT_EQ(*beneath, *provider);
    }
  }
  auto docs = *list_folder_beneath(grant("docs"), vfs::HiddenEntries::show);
  EXPECT_EQ(row_names(docs), (std::vector<std::string>{"Sub", "to-sub", ".hidden", "a.txt", "B.zip",
                                                       "dangling", "to-a"}));
  EXPECT_TRUE(docs.entries[1].is_dir);
  EXPECT_EQ(docs.entries[6].size, 6u);
  EXPECT_EQ(*list_folder_beneath(grant("docs/a.txt"), vfs::HiddenEntries::hide)->focus_name,
            "a.txt");
}

// A folder on the way swapped for a link after the check lists nothing of where the link leads:
// the listing is refused as passing through a symbolic link, whether the link is the folder
// listed, the folder of a file listed, or the granted root itself.
TEST_F(McpSandboxTest, AFolderSwappedForALinkAfterTheCheckListsNothingOutside) {
  fs::create_directories(root_ / "docs" / "inner");
  std::ofstream(outside_ / "service-state.json") << "{}";
  struct Case {
    std::string swapped;   // the folder below the root replaced by a link to `outside_`
    std::string relative;  // what was judged and is then listed
    fs::path named;        // the path the refusal names
  };
  const Case cases[] = {
      {"docs", "docs", root_ / "docs"},
      {"docs", "docs/a.txt", root_ / "docs" / "a.txt"},
      {"docs", "docs/inner", root_ / "docs" / "inner"},
      {"docs/inner", "docs/inner", root_ / "docs" / "inner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swapped + " -> " + c.relative);
    const SandboxGrant judged = grant(c.relative);
    ASSERT_TRUE(list_folder_beneath(judged, vfs::HiddenEntries::show));
    fs::rename(root_ / c.swapped, root_ / (c.swapped + ".real"));
    fs::create_directory_symlink(outside_, root_ / c.swapped);
    // By path, the judged folder now shows what lies outside.
    if (c.relative == c.swapped) {
      auto by_path = vfs::LocalFsProvider::list_dir(c.named, vfs::HiddenEntries::show);
      ASSERT_TRUE(by_path);
      EXPECT_EQ(row_names(*by_path),
                (std::vector<std::string>{"secret.txt", "service-state.json"}));
    }
    auto listed = list_folder_beneath(judged, vfs::HiddenEntries::show);
    ASSERT_FALSE(listed) << ::testing::PrintToString(row_names(*listed));
    EXPECT_EQ(listed.error().message(),
              "MCP access denied: '" + c.named.string() + "' passes through a symbolic link");
    fs::remove(root_ / c.swapped);
    fs::rename(root_ / (c.swapped + ".real"), root_ / c.swapped);
  }
  // The root itself swapped for a link after the check.
  fs::rename(root_, root_.string() + ".real");
  fs::create_directory_symlink(outside_, root_);
  auto root_swapped = list_folder_beneath(grant(""), vfs::HiddenEntries::show);
  ASSERT_FALSE(root_swapped);
  EXPECT_EQ(root_swapped.error().message(),
            "MCP access denied: '" + root_.string() + "' passes through a symbolic link");
}

// A link in a listed folder that leads outside the root is shown as the link itself (its own
// size and kind), never with the size, kind or time of what lies outside; a link within the
// root keeps showing what it leads to.
TEST_F(McpSandboxTest, ALinkLeadingOutsideIsListedAsTheLinkItself) {
  std::ofstream(outside_ / "big.bin") << std::string(5000, 'x');
  fs::create_directories(outside_ / "folder");
  fs::create_symlink(outside_ / "big.bin", root_ / "docs" / "out-file");
  fs::create_symlink(outside_ / "folder", root_ / "docs" / "out-folder");
  fs::create_symlink("../../outside/big.bin", root_ / "docs" / "out-relative");
  fs::create_symlink(root_ / "docs" / "a.txt", root_ / "docs" / "in-file");
  auto listed = list_folder_beneath(grant("docs"), vfs::HiddenEntries::hide);
  ASSERT_TRUE(listed) << listed.error().to_string();
  std::map<std::string, core::FileEntry> rows;
  for (const auto& entry : listed->entries) rows[entry.name] = entry;
  ASSERT_EQ(rows.size(), 5u);
  for (const char* name : {"out-file", "out-folder", "out-relative"}) {
    SCOPED_TRACE(name);
    const auto link = fs::read_symlink(root_ / "docs" / name).string();
    EXPECT_FALSE(rows[name].is_dir);
    EXPECT_EQ(rows[name].size, link.size());
    EXPECT_EQ(rows[name].path, (root_ / "docs" / name).string());
  }
  EXPECT_EQ(rows["in-file"].size, 6u);
  // The local provider, which serves the person's own file browser, follows every link.
  auto provider = *vfs::LocalFsProvider::list_dir(root_ / "docs", vfs::HiddenEntries::hide);
  for (const auto& entry : provider.entries) {
    if (entry.name == "out-file") {
      EXPECT_EQ(entry.size, 5000u);
    }
    if (entry.name == "out-folder") {
      EXPECT_TRUE(entry.is_dir);
    }
  }
}

// What a listing refuses by its own words: a root that is a file has no folder of its own, a
// missing entry does not exist, and a path below a file is not a folder.
TEST_F(McpSandboxTest, ListingRefusals) {
  const fs::path file = root_ / "docs" / "a.txt";
  for (const char* relative : {"", "."}) {
    auto own = list_folder_beneath({file, relative}, vfs::HiddenEntries::hide);
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error().message(),
              "MCP access denied: '" + (root_ / "docs").string() +
                  "' is outside permitted project/agent folders and sync_dir.");
  }
  auto missing = list_folder_beneath(grant("docs/gone"), vfs::HiddenEntries::hide);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Directory does not exist: " + (root_ / "docs" / "gone").string());
  auto below_file = list_folder_beneath(grant("docs/a.txt/x"), vfs::HiddenEntries::hide);
  ASSERT_FALSE(below_file);
  EXPECT_EQ(below_file.error().message(),
            "Directory does not exist: " + (root_ / "docs" / "a.txt" / "x").string());
}

// Where the kernel has no openat2 the access walks the path one component at a time. The walk
// runs here in a child whose openat2 calls fail with ENOSYS (a seccomp filter), over the same
// swaps as above: nothing outside the root is read, written or listed.
TEST_F(McpSandboxTest, WithoutOpenat2TheComponentWalkKeepsToTheRoot) {
#if defined(__x86_64__) && defined(SYS_openat2)
  std::ofstream(outside_ / "service-state.json") << "{}";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    std::string failures;
    auto check = [&](bool holds, const char* what) {
      if (!holds) failures += std::string(what) + "\n";
    };
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      failures = "skip: no seccomp filter here";
    } else {
      check(::syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) == -1 && errno == ENOSYS,
            "openat2 still answers");
      // The ordinary paths work through the walk.
      check(read_file_beneath(grant("docs/a.txt"), 1024).value_or("") == "inside", "read");
      check(bool(write_file_beneath(grant("docs/b.txt"), "written")), "write");
      auto listed = list_folder_beneath(grant("docs"), vfs::HiddenEntries::show);
      check(listed && row_names(*listed) == std::vector<std::string>{"a.txt", "b.txt"}, "list");
      // A file swapped for a link, then the folder on the way.
      fs::remove(root_ / "docs" / "a.txt");
      fs::create_symlink(outside_ / "secret.txt", root_ / "docs" / "a.txt");
      check(!read_file_beneath(grant("docs/a.txt"), 1024), "read through a linked file");
      check(!write_file_beneath(grant("docs/a.txt"), "evil"), "write through a linked file");
      fs::rename(root_ / "docs", root_ / "docs-real");
      fs::create_directory_symlink(outside_, root_ / "docs");
      check(!read_file_beneath(grant("docs/secret.txt"), 1024), "read through a linked folder");
      // Refused in the words openat2's refusal gives.
      const std::string through_link =
          "MCP access denied: '" + (root_ / "docs").string() + "' passes through a symbolic link";
      auto opened = open_file_beneath(grant("docs/secret.txt"));
      check(!opened && opened.error().message() == "MCP access denied: '" +
                                                       (root_ / "docs" / "secret.txt").string() +
                                                       "' passes through a symbolic link",
            "open through a linked folder");
      check(!write_file_beneath(grant("docs/fresh.txt"), "evil"), "write into a linked folder");
      auto folder = list_folder_beneath(grant("docs"), vfs::HiddenEntries::show);
      check(!folder && folder.error().message() == through_link, "list a linked folder");
      auto file_folder = list_folder_beneath(grant("docs/secret.txt"), vfs::HiddenEntries::show);
      check(!file_folder, "list a file's folder through a link");
      check(!write_file_beneath(grant("../outside/secret.txt"), "evil"), "write above the root");
    }
    (void)!::write(report[1], failures.data(), failures.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string failures;
  char buffer[512];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
    failures.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (failures.starts_with("skip:")) GTEST_SKIP() << failures;
  EXPECT_EQ(failures, "");
  EXPECT_EQ(*base::read_file(outside_ / "secret.txt"), "outside");
  EXPECT_FALSE(fs::exists(outside_ / "fresh.txt"));
#else
  GTEST_SKIP() << "the filter is written for x86-64";
#endif
}

}  // namespace
}  // namespace varmello::mcp
