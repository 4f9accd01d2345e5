/*
 * Checks the lookups at two levels: candidate paths as pure text, with no files behind them, and
 * the searches against small files made in a sandbox folder. The fixture lays out folders only, so
 * a case finds nothing until it makes a file itself. The last test asks about the real running
 * program instead.
 */
#include "base/program_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

TEST(HelperFileCandidatesTest, BesideTheProgramThenTheInstalledHelperFolder) {
  EXPECT_EQ(helper_file_candidates("/usr/bin", "varmello-pdf-text"),
            (std::vector<fs::path>{"/usr/bin/varmello-pdf-text",
                                   "/usr/libexec/quendrial/varmello-pdf-text"}));
  // A trailing slash on the program folder must not change the result.
  EXPECT_EQ(helper_file_candidates("/opt/q/bin/", "varmello-x11-host.so"),
            (std::vector<fs::path>{"/opt/q/bin/varmello-x11-host.so",
                                   "/opt/q/libexec/quendrial/varmello-x11-host.so"}));
  EXPECT_TRUE(helper_file_candidates("", "varmello-pdf-text").empty());
}

// An installed tree (bin/, libexec/quendrial/, share/quendrial/web/) and a build tree's output
// folder (built/), each file made by the case that needs it.
class ProgramFilesTest : public testing::SandboxedTest {
 protected:
  void SetUp() override {
    for (const char* folder : {"bin", "libexec/quendrial", "share/quendrial/web", "built"}) {
      fs::create_directories(root() / folder);
    }
  }
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next check.
  void make(const std::string& relative) { std::ofstream(root() / relative) << "x"; }
  fs::path bin() const { return root() / "bin"; }
};

TEST_F(ProgramFilesTest, TheFirstPlaceThatHoldsTheHelperWins) {
  struct Case {
    std::vector<std::string> present;
    std::optional<std::string> found;  // below the sandbox root
  } cases[] = {
      {{"bin/helper", "libexec/quendrial/helper", "built/helper"}, "bin/helper"},
      {{"libexec/quendrial/helper", "built/helper"}, "libexec/quendrial/helper"},
      {{"built/helper"}, "built/helper"},
      {{"lib/helper", "share/quendrial/helper"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [present, found] : cases) {
    SCOPED_TRACE(::testing::PrintToString(present));
    // The cases share one sandbox, so what an earlier case made is removed first; otherwise its
    // "bin/helper" would win in the later ones. Removing a file that is not there is no error.
    for (const char* file : {"bin/helper", "libexec/quendrial/helper", "built/helper", "lib/helper",
                             "share/quendrial/helper"}) {
      fs::remove(root() / file);
    }
    for (const std::string& file : present) make(file);
    const auto result = find_helper_file(bin(), "helper", root() / "built" / "helper");
    if (found) {
      EXPECT_EQ(result, (root() / *found).lexically_normal());
    } else {
      EXPECT_EQ(result, std::nullopt);
    }
  }
}

TEST_F(ProgramFilesTest, NoBuiltPathAndNoProgramFolderFindNothing) {
  make("built/helper");
  EXPECT_EQ(find_helper_file("", "helper", ""), std::nullopt);
  // With no program folder there are no candidates, but the built path is still tried.
  EXPECT_EQ(find_helper_file("", "helper", root() / "built" / "helper"),
            root() / "built" / "helper");
}

TEST_F(ProgramFilesTest, TheInstalledWebInterfaceIsTheDataFolderWithItsIndexPage) {
  // SetUp already made the web folder; without its index page it does not count.
  EXPECT_EQ(installed_web_folder(bin()), std::nullopt);
  make("share/quendrial/web/index.html");
  EXPECT_EQ(installed_web_folder(bin()), (root() / "share/quendrial/web").lexically_normal());
  // A program in a build tree (build/apps/x/) has no data folder beside its parent.
  fs::create_directories(root() / "build" / "apps" / "x");
  // The path tried here is build/apps/share/quendrial/web, so the page made above under the root
  // is not picked up.
  EXPECT_EQ(installed_web_folder(root() / "build" / "apps" / "x"), std::nullopt);
  EXPECT_EQ(installed_web_folder(""), std::nullopt);
}

TEST(RunningProgramFolderTest, IsTheFolderOfThisTestProgram) {
  const fs::path folder = running_program_folder();
  ASSERT_FALSE(folder.empty());
  // Holds only while the test executable is named base_test.
  EXPECT_TRUE(fs::exists(folder / "base_test"));
}

}  // namespace
}  // namespace varmello::base
