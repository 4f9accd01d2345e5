// Showing a file in the desktop's file manager: xdg-open is given the folder, never text it
// could read as one of its options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/eventually_test_support.h"
#include "daemon/files/files_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using testing::json_of;
using testing::read_text;

// An "xdg-open" first on PATH that writes each argument it gets on a line of `record`; and the
// working folder moved to `folder` (the place a relative name is found), both put back after.
class FakeOpener {
 public:
  FakeOpener(const fs::path& bin, const fs::path& record, const fs::path& folder)
      : old_path_(std::getenv("PATH") ? std::getenv("PATH") : ""), old_dir_(fs::current_path()) {
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << record.native()
        << ".part'\nmv '" << record.native() << ".part' '" << record.native() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin.native() + ":" + old_path_).c_str(), 1);
    fs::current_path(folder);
  }
  ~FakeOpener() {
    fs::current_path(old_dir_);
    ::setenv("PATH", old_path_.c_str(), 1);
  }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

 private:
  std::string old_path_;
  fs::path old_dir_;
};

class RevealRouteTest : public testing::FilesFixture {};

TEST_F(RevealRouteTest, TheOpenerGetsAnAbsoluteFolderEvenForANameLikeAnOption) {
  const fs::path record = dir_.path() / "opened";
  write("-x/notes.txt", "a");
  write("--manual/keep", "b");
  FakeOpener opener(dir_.path() / "bin", record, root_);
  struct Case {
    std::string uri;
    fs::path shown;
  };
  const Case cases[] = {{(root_ / "-x" / "notes.txt").string(), root_ / "-x"},
                        {(root_ / "--manual").string(), root_ / "--manual"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    fs::remove(record);
    auto answer = api_.post("/api/vfs/reveal", {{"uri", c.uri}});
    ASSERT_EQ(answer.status, 200u) << answer.body;
    ASSERT_TRUE(
        base::testing::eventually([&] { return fs::exists(record); }, std::chrono::seconds(30)));
    EXPECT_EQ(read_text(record), c.shown.string() + "\n");
  }
  // A relative name (found in the working folder before) is no location at all now: the opener
  // is never run with it.
  for (const std::string relative : {"-x/notes.txt", "--manual"}) {
    SCOPED_TRACE(relative);
    fs::remove(record);
    auto answer = api_.post("/api/vfs/reveal", {{"uri", relative}});
    EXPECT_EQ(answer.status, 400u) << answer.body;
    EXPECT_EQ(json_of(answer).value("error", ""), "Invalid URI");
    EXPECT_FALSE(fs::exists(record));
  }
}

}  // namespace
}  // namespace varmello::daemon
