// The guarded open: a file opened beneath its folder without following links, judged through its
// descriptor (regular file, not one of the walled folders' files under any name).

#include "base/guarded_open.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

class GuardedOpenTest : public testing::SandboxedTest {
 protected:
  void SetUp() override {
    fs::create_directories(docs_);
    fs::create_directories(outside_);
    fs::create_directories(service_);
    ASSERT_TRUE(write_file(docs_ / "a.txt", "inside"));
    ASSERT_TRUE(write_file(outside_ / "secret.txt", "outside"));
    ASSERT_TRUE(write_file(service_ / "lan_bridge.json", R"({"pin":"246810"})"));
    ASSERT_TRUE(write_file(docs_ / "twin-a.txt", "twins"));
    fs::create_hard_link(docs_ / "twin-a.txt", docs_ / "twin-b.txt");
    fs::create_symlink(outside_ / "secret.txt", docs_ / "link.txt");
    fs::create_directory_symlink(outside_, docs_ / "linked");
    fs::create_directory_symlink(docs_, base_ / "docs-link");
    fs::create_hard_link(service_ / "lan_bridge.json", docs_ / "pin-copy.json");
    ASSERT_EQ(::mkfifo((docs_ / "pipe").c_str(), 0600), 0);
    walls_ = WalledFolders({service_});
  }

  // What the open gives: the file's bytes, or the refusal's kind and message.
  struct Outcome {
    std::optional<std::string> bytes;
    std::optional<ErrorKind> kind;
    std::string message;
  };
  Outcome open(const fs::path& folder, const fs::path& relative) const {
    auto file = open_guarded_file(folder, relative, walls_);
    if (!file) return {std::nullopt, file.error().kind(), file.error().message()};
    auto bytes = sys::read_to_end(file->fd.get(), 1024);
    return {bytes.value_or("unreadable"), std::nullopt, ""};
  }

  // Every case of the table; "" where the check held, else what failed.
  std::string check_cases() const {
    const std::string link = std::string(kLinkOnTheWayText);
    const std::string service = std::string(kServiceFileText);
    struct Case {
      fs::path folder;
      fs::path relative;
      std::optional<std::string> bytes;
      std::optional<ErrorKind> kind;
      std::string message_start;
    };
    const Case cases[] = {
        {docs_, "a.txt", "inside", std::nullopt, ""},
        {base_, "docs/a.txt", "inside", std::nullopt, ""},
        {"/", base_.relative_path() / "docs/a.txt", "inside", std::nullopt, ""},
        // Two names of an ordinary file are the user's own.
        {docs_, "twin-b.txt", "twins", std::nullopt, ""},
        // Links at the name, on the way and in the judged folder itself are not followed.
        {docs_, "link.txt", std::nullopt, ErrorKind::conflict,
         link + (docs_ / "link.txt").string()},
        {docs_, "linked/secret.txt", std::nullopt, ErrorKind::conflict, link},
        {base_ / "docs-link", "a.txt", std::nullopt, ErrorKind::conflict, link},
        {docs_, "../outside/secret.txt", std::nullopt, ErrorKind::conflict, link},
        {docs_, "/etc/hostname", std::nullopt, ErrorKind::conflict, link},
        // The service's files, by where they lie and under another name.
        {service_, "lan_bridge.json", std::nullopt, ErrorKind::permission,
         service + (service_ / "lan_bridge.json").string()},
        {base_, "service/lan_bridge.json", std::nullopt, ErrorKind::permission, service},
        {docs_, "pin-copy.json", std::nullopt, ErrorKind::permission,
         service + (docs_ / "pin-copy.json").string()},
        // Only regular files, and a pipe is not waited on.
        {base_, "docs", std::nullopt, ErrorKind::invalid_input,
         "Cannot read directory as raw file: " + docs_.string()},
        {docs_, "pipe", std::nullopt, ErrorKind::invalid_input,
         "Not a regular file: " + (docs_ / "pipe").string()},
        {docs_, "missing.txt", std::nullopt, ErrorKind::not_found, "open "},
    };
    std::string failures;
    for (const Case& c : cases) {
      const Outcome got = open(c.folder, c.relative);
      const bool held =
          got.bytes == c.bytes && got.kind == c.kind && got.message.starts_with(c.message_start);
      if (!held) {
        failures += (c.folder / c.relative).string() + ": got " + got.bytes.value_or("-") + " / " +
                    got.message + "\n";
      }
    }
    return failures;
  }

  const fs::path base_ = fs::canonical(root());
  const fs::path docs_ = base_ / "docs";
  const fs::path outside_ = base_ / "outside";
  const fs::path service_ = base_ / "service";
  WalledFolders walls_;
};

TEST_F(GuardedOpenTest, OpensOnlyTheJudgedRegularFileAndNeverTheServicesFiles) {
  EXPECT_EQ(check_cases(), "");
  // The canonical-path form judges the whole path the same way.
  auto whole = open_guarded_file(docs_ / "a.txt", walls_);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_TRUE(S_ISREG(whole->info.st_mode));
  EXPECT_EQ(whole->info.st_size, 6);
  auto through_link = open_guarded_file(base_ / "docs-link" / "a.txt", walls_);
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().kind(), ErrorKind::conflict);
  auto relative = open_guarded_file(fs::path("docs/a.txt"), walls_);
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().message(), "Not an absolute path: docs/a.txt");
  // Without walls only the links and the kind of file are judged.
  auto unwalled = open_guarded_file(service_ / "lan_bridge.json", WalledFolders());
  ASSERT_TRUE(unwalled) << unwalled.error();
}

TEST_F(GuardedOpenTest, OpenBeneathRefusesLinksAsLinks) {
  UniqueFd folder = sys::open(docs_, O_PATH | O_DIRECTORY).value();
  auto file = open_beneath(folder.get(), "link.txt", O_RDONLY, docs_ / "link.txt");
  ASSERT_FALSE(file);
  EXPECT_TRUE(is_link_refusal(file.error())) << file.error();
  // A link where a folder is asked for is a link too, not "not a folder".
  UniqueFd top = sys::open(base_, O_PATH | O_DIRECTORY).value();
  auto as_folder = open_beneath(top.get(), "docs-link", O_PATH | O_DIRECTORY, base_ / "docs-link");
  ASSERT_FALSE(as_folder);
  EXPECT_TRUE(is_link_refusal(as_folder.error())) << as_folder.error();
  auto way_out = open_beneath(folder.get(), "../outside/secret.txt", O_RDONLY, docs_);
  ASSERT_FALSE(way_out);
  EXPECT_TRUE(is_link_refusal(way_out.error())) << way_out.error();
  auto missing = open_beneath(folder.get(), "missing.txt", O_RDONLY, docs_ / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(is_link_refusal(missing.error()));
  EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);
}

// Where the kernel has no openat2 the open walks the path one component at a time: the same
// table runs in a child whose openat2 calls fail with ENOSYS (a seccomp filter).
TEST_F(GuardedOpenTest, WithoutOpenat2TheComponentWalkJudgesTheSame) {
#if defined(__x86_64__) && defined(SYS_openat2)
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    std::string failures;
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
    } else if (::syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) != -1 || errno != ENOSYS) {
      failures = "openat2 still answers\n";
    } else {
      failures = check_cases();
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
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (failures.starts_with("skip:")) GTEST_SKIP() << failures;
  EXPECT_EQ(failures, "");
#else
  GTEST_SKIP() << "the seccomp filter here is written for x86-64";
#endif
}

}  // namespace
}  // namespace varmello::base
