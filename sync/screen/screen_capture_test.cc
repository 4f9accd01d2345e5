#include "sync/screen/screen_capture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/eventually_test_support.h"
#include "base/ids.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "testing/xvfb.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ScreenCaptureTest : public varmello::base::testing::SandboxedTest {
 protected:
  void SetUp() override { fs::create_directories(root() / "tmp"); }

  // The folders the captures left in the temporary root.
  std::size_t leftovers() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(root() / "tmp"), {}));
  }
};

TEST_F(ScreenCaptureTest, ScrotCapturesTheVirtualScreenAsJpeg) {
  if (!base::find_program("scrot")) GTEST_SKIP() << "scrot is not installed";
  varmello::testing::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start: " << xvfb.failure();
  CaptureOptions options;
  options.temporary_root = root() / "tmp";
  options.env_overrides = {{"DISPLAY", xvfb.display()}};
  options.read = ScreenRead::tools_only;
  auto image = capture_screen_jpeg(0, options);
  ASSERT_TRUE(image) << image.error();
  ASSERT_GT(image->size(), 100u);
  EXPECT_EQ(static_cast<unsigned char>((*image)[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>((*image)[1]), 0xD8);
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(ScreenCaptureTest, NoToolOnPathIsAClearError) {
  fs::create_directories(root() / "empty-bin");
  CaptureOptions options;
  options.temporary_root = root() / "tmp";
  options.env_overrides = {{"PATH", (root() / "empty-bin").native()}};
  auto image = capture_screen_jpeg(1, options);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message(), kCaptureUnavailable);
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(ScreenCaptureTest, AToolThatHangsIsStoppedAtTheTimeOutAndTheFolderIsPrivate) {
  // A stand-in scrot that records the mode of the folder it writes into, then never ends.
  fs::path bin = root() / "bin";
  fs::create_directories(bin);
  fs::path mode_file = root() / "mode.txt";
  {
    std::ofstream script(bin / "scrot");
    script << "#!/bin/sh\nstat -c %a \"$(dirname \"$2\")\" > " << mode_file.native()
           << "\nexec sleep 30\n";
  }
  fs::permissions(bin / "scrot", fs::perms::owner_all);
  CaptureOptions options;
  options.temporary_root = root() / "tmp";
  options.env_overrides = {{"PATH", bin.native() + ":/usr/bin:/bin"}};
  options.timeout = 500ms;
  auto started = std::chrono::steady_clock::now();
  auto image = capture_screen_jpeg(1, options);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message(), kCaptureUnavailable);
  EXPECT_NE(image.error().to_string().find("did not finish"), std::string::npos) << image.error();
  EXPECT_LT(took, 10s);
  std::ifstream mode(mode_file);
  std::string bits;
  mode >> bits;
  EXPECT_EQ(bits, "700");
  EXPECT_EQ(leftovers(), 0u);
}

}  // namespace
}  // namespace varmello::sync
